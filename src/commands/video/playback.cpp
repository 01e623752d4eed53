/*
 * Chooses how a video reaches the web view, judging by its codec and container names.
 * cmd_probe_playback resolves ffmpeg, probes the file, passes the result to decide_playback_kind
 * and answers with the decision as a word. The name tests are case-sensitive, and a missing name
 * matches nothing.
 */
#include "commands/video/playback.h"

#include "commands/video/ffmpeg.h"
#include "commands/video/probe.h"
#include "ipc/record_write.h"

namespace qm::video {

namespace {
bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }
}  // namespace

std::string_view kind_text(PlaybackKind k) {
  switch (k) {
    case PlaybackKind::Direct: return "direct";
    case PlaybackKind::Remux: return "remux";
    case PlaybackKind::Transcode: return "transcode";
  }
  return "transcode";
}

bool is_hevc_codec(const std::optional<std::string>& codec) {
  if (!codec) return false;
  const std::string& c = *codec;
  return c == "hevc" || c == "h265" || c == "hvc1" || contains(c, "hvc1") || contains(c, "hev1") ||
         contains(c, "265");
}

bool is_mp4_family(const std::optional<std::string>& container) {
  // A substring test, since ffmpeg may print one list for a whole family, such as
  // "mov,mp4,m4a,3gp,3g2,mj2".
  if (!container) return false;
  const std::string& c = *container;
  return contains(c, "mp4") || contains(c, "mov") || contains(c, "m4a") || c == "3gp";
}

PlaybackDecision decide_playback_kind(const std::optional<std::string>& codec,
                                      const std::optional<std::string>& container, bool webview_hevc) {
  // A missing codec fails both tests, so a probe that found nothing ends in Transcode.
  const bool plays = (codec && *codec == "h264") || (webview_hevc && is_hevc_codec(codec));
  if (!plays) return {PlaybackKind::Transcode, false};
  // An unknown container is treated as playable. H.264 in "matroska,webm" falls through to Remux.
  if (!container || is_mp4_family(container)) return {PlaybackKind::Direct, true};
  return {PlaybackKind::Remux, true};
}

CmdResult cmd_probe_playback(CallCtx&, const Args& args) {
  auto ffmpeg = resolve_ffmpeg(args.opt_text("ffmpeg_path"));
  if (!ffmpeg) return fail(ffmpeg.error());
  const std::string& video = args.text("video_path");
  const auto probe = probe_media(*ffmpeg, video);
  if (!probe) return fail(ffmpeg_timed_out("VIDEO.PROBE_FAILED", video));
  const auto d = decide_playback_kind(probe->video_codec, probe->container, args.opt_boolean("webview_hevc").value_or(false));
  return rec::to_json_of(PlaybackProbe{std::string(kind_text(d.kind))});
}

}  // namespace qm::video
