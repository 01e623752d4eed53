/*
 * Makes a playable copy of a video in a cache folder by running ffmpeg. job_prepare_video_playback
 * answers with an existing copy, or with the source itself, when either will do; otherwise it
 * fills a TranscodePlan and has run_transcode write a partial file, renamed on success. A
 * re-encode tries a usable hardware encoder first and software second. ffmpeg's progress passes
 * from its stdout through a reader thread to host events. Shared state is the list of live cancel
 * flags under g_running_mu and the encoder findings under g_encoders_mu.
 */
#include "commands/video/transcode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "commands/video/ffmpeg.h"
#include "commands/video/ffmpeg_text.h"
#include "commands/video/playback.h"
#include "ipc/app_state.h"
#include "lib/threads.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"

namespace qm::video {

namespace {

// Longest wait for the child between two looks at the cancel flag, so roughly the delay before a
// cancel takes effect.
constexpr int kPollMs = 200;
constexpr double kProgressEverySecs = 0.4;
constexpr const char* kTranscodeFailedText = "ffmpeg 转码失败（视频可能损坏，或该格式 ffmpeg 不支持）";

// The clamp comes before the cast, which is undefined for a double out of range. 1500.4 gives
// "1500k".
std::string k_of(double v) {
  const double r = std::clamp(std::round(v), 0.0, 4294967295.0);
  return std::to_string(static_cast<uint64_t>(r)) + "k";
}

bool valid_utf8(std::string_view s) { return to_valid_utf8(s) == s; }

std::string quoted_or_none(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "none"; }

// Where a run writes until it has succeeded: a hidden name in the same folder, so the finished
// copy appears whole under its real name by rename and an interrupted run is never taken for
// one. The name is short (the copy's own may be near the file-name limit) and, starting with a
// dot and holding no "-<size>-<time>", never matches the cache listings, which go by prefix.
std::string partial_path(const std::string& dir) { return join_path(dir, ".qm-part-" + random_hex(8) + ".mp4"); }

AppError transcode_failed(std::string detail) { return app_error_new("VIDEO.TRANSCODE_FAILED", std::move(detail)); }
AppError cancelled() { return app_error_new("VIDEO.CANCELLED", "用户中止转码"); }

std::optional<std::string> cache_folder(const std::optional<std::string>& cache_dir) {
  // A blank cache_dir counts as not given and leads to the private temporary folder.
  if (cache_dir && !trim(*cache_dir).empty()) return *cache_dir;
  auto tmp = private_temp_dir();
  if (!tmp) return std::nullopt;
  return join_path(*tmp, kPlayDirName);
}

}  // namespace

std::expected<SourceFacts, int> source_facts(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return SourceFacts{static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)};
}

// Size and write time are part of the name, so a source that changes in either gets a new name and
// its old copy is no longer found. "clip.mov" with 1000 bytes and time 1700000000 gives
// "clip-1000-1700000000-v12.mp4".
std::string playback_copy_name(const std::string& source, const SourceFacts& facts) {
  return file_stem(source).value_or("video") + "-" + std::to_string(facts.size) + "-" +
         std::to_string(std::max<int64_t>(facts.mtime_secs, 0)) + std::string(kCopyGeneration);
}

std::optional<std::string> transcode_cache_prefix(const std::string& source) {
  const auto facts = source_facts(source);
  if (!facts || facts->mtime_secs < 0) return std::nullopt;
  const auto stem = file_stem(source);
  if (!stem) return std::nullopt;
  // Must stay the same text as the start of playback_copy_name; a change to one needs the same
  // change in the other.
  return *stem + "-" + std::to_string(facts->size) + "-" + std::to_string(facts->mtime_secs);
}

namespace {
std::mutex g_running_mu;
// Holds borrowed pointers: each TranscodeCancel enters itself when built and removes itself when
// destroyed, which is why the class cannot be copied.
std::vector<TranscodeCancel*> g_running;  // guarded by g_running_mu
}  // namespace

TranscodeCancel::TranscodeCancel() {
  std::lock_guard lock(g_running_mu);
  g_running.push_back(this);
}

// Waits for the lock that cancel_running_transcodes holds while it sets flags, so no flag is
// destroyed under its hands.
TranscodeCancel::~TranscodeCancel() {
  std::lock_guard lock(g_running_mu);
  std::erase(g_running, this);
}

void cancel_running_transcodes() {
  std::lock_guard lock(g_running_mu);
  for (TranscodeCancel* c : g_running) c->m_flag.store(true);
}

// With 8 processors "high" gives 7, "low" 2 and anything else 4. With 1 processor n - 1 is 0, and
// the final max raises it to 1.
unsigned transcode_threads(std::string_view level, unsigned cpus) {
  const unsigned n = cpus == 0 ? 4 : cpus;
  unsigned t;
  if (level == "high") {
    t = n - 1;
  } else if (level == "low") {
    t = std::min(n - 1, n / 4);
  } else {
    t = std::min(n - 1, std::max(n / 2, 1u));
  }
  return std::max(t, 1u);
}

uint32_t target_bitrate_kbps(const MediaProbe& probe) {
  // A known rate wins over the frame size: 300 becomes 500 and 40000 becomes 25000.
  if (probe.bitrate_kbps != 0) return std::clamp<uint32_t>(probe.bitrate_kbps, 500, 25000);
  if (probe.long_side >= 3000) return 20000;
  if (probe.long_side >= 1900) return 8000;
  if (probe.long_side >= 1280) return 5000;
  // Also the answer when the frame size is unknown, as long_side is then 0.
  return 2500;
}

std::optional<std::string> detect_hw_encoder(const std::string& ffmpeg) {
  auto run = run_child(ffmpeg, {"-hide_banner", "-encoders"}, ffmpeg_run_deadline());
  if (!run) return std::nullopt;
  const std::string text = to_valid_utf8(run->out);
  // The order is the preference when several are listed. A listed encoder is one this ffmpeg was
  // built with; whether the machine can run it shows only in the encode.
  for (const char* enc : {"h264_nvenc", "h264_qsv", "h264_amf"}) {
    if (text.find(enc) != std::string::npos) return std::string(enc);
  }
  return std::nullopt;
}

namespace {

// The hardware encoders that failed in this run where the software encode of the same video
// then worked, each with the ffmpeg it failed in: a device or driver that is missing stays
// missing, so later preparations go straight to software instead of paying for a start that
// fails again. A replaced ffmpeg is tried afresh.
struct FailedEncoder {
  FfmpegFile ffmpeg;
  std::string encoder;
  bool operator==(const FailedEncoder&) const = default;
};
// What the last encoder listing of each ffmpeg named (none: no hardware encoder).
struct Listing {
  FfmpegFile ffmpeg;
  std::optional<std::string> encoder;
};
std::mutex g_encoders_mu;
std::vector<FailedEncoder> g_failed;  // guarded by g_encoders_mu
std::vector<Listing> g_listed;        // guarded by g_encoders_mu

// The caller must hold g_encoders_mu; the mutex is not recursive, so locking it here would
// deadlock.
bool failed_locked(const FfmpegFile& file, const std::string& encoder) {
  return std::find(g_failed.begin(), g_failed.end(), FailedEncoder{file, encoder}) != g_failed.end();
}

}  // namespace

void remember_failed_hw_encoder(const std::string& ffmpeg, const std::string& encoder) {
  const auto file = ffmpeg_file(ffmpeg);
  // Without the file's identity there is nothing to tie the failure to, so it is not kept.
  if (!file) return;
  std::lock_guard lock(g_encoders_mu);
  if (!failed_locked(*file, encoder)) g_failed.push_back({*file, encoder});
}

// Looks at the stored findings first, then asks ffmpeg, then stores the answer. A listed encoder
// that has not failed is asked for again on each call.
std::optional<std::string> usable_hw_encoder(const std::string& ffmpeg) {
  const auto file = ffmpeg_file(ffmpeg);
  if (file) {
    std::lock_guard lock(g_encoders_mu);
    const auto it = std::find_if(g_listed.begin(), g_listed.end(), [&](const Listing& l) { return l.ffmpeg == *file; });
    // The listing cannot change what runs once it named nothing, or named an encoder that
    // has failed since: software either way, without starting ffmpeg to ask again.
    if (it != g_listed.end() && (!it->encoder || failed_locked(*file, *it->encoder))) return std::nullopt;
  }
  // Runs without the lock, so a slow ffmpeg does not hold up other preparations. Two of them may
  // ask at the same time; the erase below still leaves one listing for each ffmpeg file.
  auto encoder = detect_hw_encoder(ffmpeg);
  if (!file) return encoder;
  std::lock_guard lock(g_encoders_mu);
  std::erase_if(g_listed, [&](const Listing& l) { return l.ffmpeg == *file; });
  g_listed.push_back({*file, encoder});
  // Checked again because another preparation may have noted the failure while the lock was free.
  if (encoder && failed_locked(*file, *encoder)) return std::nullopt;
  return encoder;
}

std::vector<std::string> transcode_args(const TranscodePlan& plan, const std::optional<std::string>& encoder,
                                        bool video_copy, const std::string& out, unsigned threads) {
  std::vector<std::string> a = {"-y", "-i", plan.source};
  if (video_copy) {
    a.insert(a.end(), {"-c:v", "copy"});
    // Apple's players expect HEVC in MP4 under the hvc1 tag, while ffmpeg writes hev1 unless told
    // otherwise.
    if (plan.hevc) a.insert(a.end(), {"-tag:v", "hvc1"});
  } else if (encoder) {
    // For b = 5000 this gives -b:v 5000k, -maxrate 6000k and -bufsize 10000k. The b + 1 keeps the
    // maximum above the target where rounding would make them equal, as for b = 2.
    const double b = plan.bitrate_kbps;
    a.insert(a.end(), {"-threads", std::to_string(threads), "-c:v", *encoder, "-b:v", k_of(b), "-maxrate",
                       k_of(std::max(b + 1, std::round(1.2 * b))), "-bufsize", k_of(2 * b), "-g", "50"});
  } else {
    // Quality is set by -crf, so bitrate_kbps plays no part here. With scene-cut detection off,
    // key frames come every 50 frames, 2 seconds at 25 fps, which keeps seeking quick.
    a.insert(a.end(), {"-threads", std::to_string(threads), "-c:v", "libx264", "-preset", "veryfast", "-crf", "23",
                       "-g", "50", "-keyint_min", "50", "-sc_threshold", "0"});
  }
  // Asks for 8-bit 4:2:0, the H.264 form that players widely decode. A copied stream is not
  // decoded, so its pixel format cannot be changed.
  if (!video_copy) a.insert(a.end(), {"-pix_fmt", "yuv420p"});
  if (plan.audio_copy) {
    a.insert(a.end(), {"-c:a", "copy"});
  } else {
    a.insert(a.end(), {"-c:a", "aac", "-ac", "2", "-b:a", "128k"});
  }
  // faststart moves the MP4 index to the front, so playback can begin before the whole file is
  // read. "pipe:1" sends the progress lines to stdout, which run_transcode hands to its reader.
  a.insert(a.end(), {"-movflags", "+faststart", out, "-progress", "pipe:1"});
  return a;
}

// For a duration of 100 s, out_time_us=25000000 after 10 s gives 25 percent; the speed is 2.5, so
// the remaining 75 s of video take 30 s. Without a positive duration no event is sent.
std::optional<json> ProgressMeter::on_line(std::string_view line, double elapsed) {
  constexpr std::string_view key = "out_time_us=";
  if (!line.starts_with(key)) return std::nullopt;
  const auto us = parse_f64(trim(line.substr(key.size())));
  if (!us || std::isnan(*us)) return std::nullopt;
  if (!m_duration || !(*m_duration > 0) || *us < 0) return std::nullopt;
  const double duration = *m_duration;
  const double done = *us / 1000000;
  // The floor keeps the division by elapsed below away from zero. As m_last_send starts at 0, the
  // first event comes no earlier than 0.4 s into the run.
  elapsed = std::max(elapsed, 0.2);
  if (elapsed - m_last_send < kProgressEverySecs) return std::nullopt;
  m_last_send = elapsed;
  const double percent = std::clamp(done / duration * 100, 0.0, 100.0);
  // Up to 1 s of output the measured speed says little, so the rest is estimated at normal playing
  // speed. The next line covers output that runs past the stated duration.
  double remaining = done > 1 ? (duration - done) / (done / elapsed) : duration - done;
  remaining = std::max(remaining, 0.0);
  return json{{"kind", m_kind}, {"percent", percent}, {"remainingSecs", remaining}};
}

void transcode_progress_reader(Host& host, int fd, ProgressMeter meter) {
  const auto start = std::chrono::steady_clock::now();
  std::string pending;
  char buf[8192];
  auto handle = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A garbled line is passed over, never a reason to stop reading: ffmpeg would block on
    // a full pipe and the transcode would hang.
    if (!valid_utf8(line)) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (auto ev = meter.on_line(line, elapsed)) host.emit(kProgressEvent, *ev);
  };
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read may end in the middle of a line: whole lines are handled, and the rest waits in
    // pending for the next read.
    pending.append(buf, static_cast<size_t>(n));
    size_t start_at = 0;
    for (size_t nl; (nl = pending.find('\n', start_at)) != std::string::npos; start_at = nl + 1) {
      handle(std::string_view(pending).substr(start_at, nl - start_at));
    }
    pending.erase(0, start_at);
  }
  // The last line may come without a newline before the pipe closes.
  if (!pending.empty()) handle(pending);
  close(fd);
}

std::expected<bool, AppError> run_transcode(Host& host, const TranscodeCancel& cancel, const TranscodePlan& plan,
                                            const std::optional<std::string>& encoder, bool video_copy,
                                            const std::string& out) {
  const unsigned threads = transcode_threads(plan.resource, std::thread::hardware_concurrency());
  auto child = Child::spawn(plan.ffmpeg, transcode_args(plan, encoder, video_copy, out, threads), true);
  if (!child) {
    if (child.error() == ENOENT) return std::unexpected(ffmpeg_missing_at(plan.ffmpeg));
    return std::unexpected(transcode_failed(os_error_text(child.error())));
  }
  const int fd = child->take_stdout();
  if (fd < 0) return std::unexpected(transcode_failed("无法读取 ffmpeg 进度"));

  const ProgressMeter meter(plan.kind, plan.duration_secs);
  // The thread takes over fd and its own copy of the meter but only refers to host, so it has to
  // be joined before this function returns.
  Thread reader = start_thread("transcode progress", [&host, fd, meter] { transcode_progress_reader(host, fd, meter); });
  std::expected<bool, AppError> result;
  for (;;) {
    // Tested before the first wait, so a cancel that came during probing stops ffmpeg almost at
    // once.
    if (cancel.cancelled()) {
      // The kill closes ffmpeg's end of the pipe, which lets the reader finish; the wait after it
      // collects the process so that no zombie stays behind.
      child->kill();
      (void)child->wait();
      result = false;
      break;
    }
    auto st = child->wait_for(kPollMs);
    if (!st) {
      child->kill();
      (void)child->wait();
      result = std::unexpected(transcode_failed("等待转码进程失败: " + os_error_text(st.error())));
      break;
    }
    // An empty status means ffmpeg is still running after this round's wait, and the loop goes on.
    if (*st) {
      result = **st == 0;
      break;
    }
  }
  // Comes after the child has ended, because the reader runs until the pipe closes; joining
  // earlier would block here and leave cancels unseen.
  reader.join();
  return result;
}

CmdResult job_prepare_video_playback(CallCtx& ctx, const Args& args) {
  const std::string& video = args.text("video_path");
  const std::string resource = args.opt_text("resource").value_or("auto");
  const bool webview_hevc = args.opt_boolean("webview_hevc").value_or(false);

  auto ffmpeg = TRY(resolve_ffmpeg(args.opt_text("ffmpeg_path")));
  struct stat st{};
  if (stat(video.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(app_error_with_params("VIDEO.NOT_FOUND", "视频文件不存在: " + video, "path", video));
  }
  const auto dir = cache_folder(args.opt_text("cache_dir"));
  if (!dir) {
    return fail(app_error_with_params("VIDEO.CACHE_DIR_FAILED", "系统临时目录不可用", "path", kPlayDirName));
  }
  if (auto r = create_dir_all(*dir); !r) {
    return fail(app_error_with_params("VIDEO.CACHE_DIR_FAILED", os_error_text(r.error()), "path", *dir));
  }
  const auto facts = source_facts(video);
  if (!facts) return fail(app_error_with_params("VIDEO.PROBE_FAILED", os_error_text(facts.error()), "path", video));
  const std::string name = playback_copy_name(video, *facts);
  const std::string copy = join_path(*dir, name);
  // A file under this name is complete, since it gets there by rename, so it is returned without
  // starting ffmpeg to probe.
  if (struct stat cst{}; stat(copy.c_str(), &cst) == 0) return json(copy);

  // From here on a cancel stops this preparation.
  TranscodeCancel cancel;
  const auto probed = probe_media(ffmpeg, video);
  if (!probed) return fail(ffmpeg_timed_out("VIDEO.PROBE_FAILED", video));
  const MediaProbe& probe = *probed;
  const auto decision = decide_playback_kind(probe.video_codec, probe.container, webview_hevc);
  // The source's own path is the answer; nothing is written to the cache folder.
  if (decision.kind == PlaybackKind::Direct) return json(video);
  std::fprintf(stderr, "[playback] codec=%s container=%s webview_hevc=%s kind=%s video_copy=%s\n",
               quoted_or_none(probe.video_codec).c_str(), quoted_or_none(probe.container).c_str(),
               webview_hevc ? "true" : "false", std::string(kind_text(decision.kind)).c_str(),
               decision.video_copy ? "true" : "false");

  TranscodePlan plan;
  plan.source = video;
  plan.ffmpeg = ffmpeg;
  plan.resource = resource;
  plan.hevc = is_hevc_codec(probe.video_codec);
  // Copies only AAC or MP3 with at most 2 channels, an unknown count passing as such. AAC with 6
  // channels is re-encoded to stereo.
  plan.audio_copy = (probe.audio_codec == "aac" || probe.audio_codec == "mp3") &&
                    (!probe.audio_channels || *probe.audio_channels <= 2);
  plan.bitrate_kbps = target_bitrate_kbps(probe);
  plan.kind = std::string(kind_text(decision.kind));
  plan.duration_secs = probe.duration_secs;
  const auto encoder = usable_hw_encoder(ffmpeg);

  // Both attempts use this one name; a failed attempt removes its file before the next begins.
  const std::string partial = partial_path(*dir);
  // One attempt: the finished copy under its real name, a cancel, or false to go on.
  auto attempt = [&](const std::optional<std::string>& enc) -> std::expected<bool, AppError> {
    auto ok = run_transcode(*ctx.app.host, cancel, plan, enc, decision.video_copy, partial);
    // The flag counts even when ffmpeg succeeded, so a cancel in the last moment leaves no copy
    // behind. run_transcode answers false for both a failure and a cancel; the flag tells them
    // apart.
    if (!ok || cancel.cancelled() || !*ok) {
      unlink(partial.c_str());
      if (!ok) return std::unexpected(ok.error());
      if (cancel.cancelled()) return std::unexpected(cancelled());
      return false;
    }
    if (rename(partial.c_str(), copy.c_str()) != 0) {
      // Saved first, because unlink may overwrite errno.
      const int err = errno;
      unlink(partial.c_str());
      return std::unexpected(transcode_failed(os_error_text(err)));
    }
    return true;
  };

  auto first = TRY(attempt(encoder));
  if (first) return json(copy);
  // A listed hardware encoder may still be unusable (no device, no driver): software then.
  if (!decision.video_copy && encoder) {
    // Reached when ffmpeg ran and failed; a cancel or a start error has already left through TRY
    // above.
    auto second = TRY(attempt(std::nullopt));
    if (second) {
      // Noted only now that software has worked: had both failed, the cause could be the video,
      // and the encoder would be ruled out for nothing.
      remember_failed_hw_encoder(ffmpeg, *encoder);
      return json(copy);
    }
  }
  return fail(transcode_failed(kTranscodeFailedText));
}

}  // namespace qm::video
