// The video commands against the real ffmpeg on fixture videos made from its lavfi sources,
// and what they hand the web view checked against the web view's media stack (GStreamer).
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/video/ffmpeg.h"
#include "commands/video/playback.h"
#include "commands/video/probe.h"
#include "platform/process.h"
#include "video_testkit.h"

namespace qm::test {
namespace {

using video::MediaProbe;
using std::nullopt;

// ffmpeg names a container by the whole list of formats its reader handles, so the .m4a fixture
// reports this same string.
constexpr const char* kMp4 = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kMkv = "matroska,webm";

// One fixture: what the probe reads, and how it reaches the web view without and with HEVC.
struct Fixture {
  const char* file;
  // nullopt stands for a fact the probe must leave empty, as with a file that has no video stream
  // or cannot be read.
  std::optional<std::string> container, video_codec;
  uint32_t long_side;
  std::optional<std::string> audio_codec;
  std::optional<uint32_t> channels;
  const char* kind;       // webview_hevc false
  const char* kind_hevc;  // webview_hevc true
  bool gstreamer_plays;   // the web view's media stack opens the file itself
};

// GoogleTest finds this through the namespace of Fixture and prints the file name for a failing
// parameter; otherwise it would dump the struct's bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

// The README's table of what plays where.
const Fixture kFixtures[] = {
    {"h264_aac.mp4", kMp4, "h264", 320, "aac", 2, "direct", "direct", true},
    {"rotated.mp4", kMp4, "h264", 320, "aac", 2, "direct", "direct", true},
    {"h264_51.mkv", kMkv, "h264", 320, "aac", 6, "remux", "remux", true},
    {"hevc.mp4", kMp4, "hevc", 320, nullopt, nullopt, "transcode", "direct", true},
    {"hevc.mkv", kMkv, "hevc", 320, nullopt, nullopt, "transcode", "remux", true},
    {"vp9.webm", kMkv, "vp9", 320, "opus", 1, "transcode", "transcode", true},
    {"mpeg4.avi", "avi", "mpeg4", 320, "mp3", 2, "transcode", "transcode", true},
    {"audio_only.m4a", kMp4, nullopt, 0, "aac", 2, "transcode", "transcode", true},
    {"broken.mp4", nullopt, nullopt, 0, nullopt, nullopt, "transcode", "transcode", false},
};

// The path is looked up on first use and then kept for the whole run. If nothing is found, the
// bare name "ffmpeg" is used.
const std::string& ffmpeg() {
  static const std::string path = [] {
    auto p = video::resolve_ffmpeg(std::nullopt);
    return p ? *p : std::string("ffmpeg");
  }();
  return path;
}

bool have_gstreamer() { return access("/usr/bin/gst-launch-1.0", X_OK) == 0; }

// Plays the file to its end through the same element the web view uses, without a screen.
bool gstreamer_plays(const std::string& path) {
  // The fake sinks throw the output away, and sync=false stops them from waiting for the clock, so
  // a file is decoded as fast as possible. The path is put into the URI as it is and therefore has
  // to be absolute and free of characters that need escaping.
  auto r = run_child("/usr/bin/gst-launch-1.0", {"-q", "playbin", "uri=file://" + path, "video-sink=fakesink sync=false",
                                                 "audio-sink=fakesink sync=false"});
  return r && r->exit_code == 0;
}

class RealFixture : public testing::TestWithParam<Fixture> {
 protected:
  // The order of the members matters: m_app is given m_host and so has to be built after it and
  // destroyed before it, and m_home is set up before either.
  IsolatedHome m_home;
  NullHost m_host;
  App m_app{m_host};
};

TEST_P(RealFixture, ProbeReadsEveryField) {
  const Fixture& f = GetParam();
  // A failed probe becomes an empty MediaProbe, so the broken file passes whether the probe fails
  // or returns nothing.
  const MediaProbe p = video::probe_media(ffmpeg(), fixture(f.file)).value_or(MediaProbe{});
  EXPECT_EQ(p.container, f.container);
  EXPECT_EQ(p.video_codec, f.video_codec);
  EXPECT_EQ(p.long_side, f.long_side);
  EXPECT_EQ(p.audio_codec, f.audio_codec);
  EXPECT_EQ(p.audio_channels, f.channels);
  // The flag also tells which fixtures are readable at all; those are about 2 s long.
  if (f.gstreamer_plays) {
    ASSERT_TRUE(p.duration_secs);
    EXPECT_NEAR(*p.duration_secs, 2.0, 0.1);
    EXPECT_GT(p.bitrate_kbps, 0u);
  } else {
    EXPECT_EQ(p, MediaProbe{});
  }
}

TEST_P(RealFixture, PlaybackKindMatchesTheTable) {
  const Fixture& f = GetParam();
  for (const bool hevc : {false, true}) {
    const Reply r = call(m_app, "probe_playback", {{"video_path", fixture(f.file)}, {"webview_hevc", hevc}});
    // The whole reply is compared, so an additional key would fail as well.
    EXPECT_EQ(r.value, (json{{"kind", hevc ? f.kind_hevc : f.kind}})) << "webview_hevc " << hevc;
  }
}

TEST_P(RealFixture, WhatTheWebViewGetsPlays) {
  if (!have_gstreamer()) GTEST_SKIP() << "gst-launch-1.0 (gstreamer1.0-tools) is not installed";
  const Fixture& f = GetParam();
  EXPECT_EQ(gstreamer_plays(fixture(f.file)), f.gstreamer_plays);
  TempDir cache;
  // The request does not mention webview_hevc, so the results below follow the column for a web
  // view without HEVC: hevc.mp4 is transcoded here, not handed over directly.
  const Reply r = call(m_app, "prepare_video_playback",
                       {{"video_path", fixture(f.file)}, {"cache_dir", cache.path()}, {"resource", "low"}});
  if (!f.gstreamer_plays) {
    EXPECT_EQ(r.value, (json{{"code", "VIDEO.TRANSCODE_FAILED"},
                             {"detail", "ffmpeg 转码失败（视频可能损坏，或该格式 ffmpeg 不支持）"}}));
    // A failed conversion must leave no partial copy in the cache.
    EXPECT_TRUE(names_in(cache.path()).empty());
    return;
  }
  ASSERT_TRUE(r.ok) << r.value;
  const std::string played = r.value.get<std::string>();
  if (std::string_view(f.kind) == "direct") {
    // A file that plays as it is comes back under its own path.
    EXPECT_EQ(played, fixture(f.file));
    return;
  }
  // The copy is the only file in the cache, so no temporary file is left beside it.
  EXPECT_EQ(names_in(cache.path()), (std::vector<std::string>{std::filesystem::path(played).filename()}));
  const MediaProbe copy = video::probe_media(ffmpeg(), played).value_or(MediaProbe{});
  EXPECT_EQ(copy.container, kMp4);
  EXPECT_EQ(copy.video_codec, f.video_codec ? std::optional<std::string>("h264") : nullopt);
  // A finished copy must count as directly playable even without HEVC. The audio-only copy has no
  // video codec and is therefore still classed as Transcode.
  EXPECT_EQ(video::decide_playback_kind(copy.video_codec, copy.container, false).kind,
            f.video_codec ? video::PlaybackKind::Direct : video::PlaybackKind::Transcode);
  if (f.audio_codec) {
    // The MP3 sound of mpeg4.avi is kept, while the Opus sound of vp9.webm becomes AAC. The
    // channel check covers both directions: h264_51.mkv goes from 6 to 2 and vp9.webm from 1 to 2.
    EXPECT_EQ(copy.audio_codec, f.audio_codec == "mp3" ? "mp3" : "aac");
    EXPECT_EQ(copy.audio_channels, 2u);  // copied as stereo, or mixed down or up to it
  }
  // A missing duration counts as 0 and so fails the check.
  EXPECT_NEAR(copy.duration_secs.value_or(0), 2.0, 0.15);
  EXPECT_TRUE(gstreamer_plays(played)) << played;
}

INSTANTIATE_TEST_SUITE_P(Videos, RealFixture, testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and requires them to be unique. Keeping the extension separates
                           // hevc_mp4 from hevc_mkv.
                           std::string n = info.param.file;
                           for (char& c : n) {
                             // std::isalnum is undefined for negative values, which a plain char
                             // can hold, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

class RealFfmpeg : public testing::Test {
 protected:
  IsolatedHome m_home;
  NullHost m_host;
  App m_app{m_host};
};

TEST_F(RealFfmpeg, MetadataOfARecording) {
  const Reply r = call(m_app, "video_meta", {{"path", fixture("h264_aac.mp4")}});
  ASSERT_TRUE(r.ok) << r.value;
  const json& m = r.value;
  EXPECT_EQ(m["creationTime"], "2024-03-05T06:07:08.000000Z");
  EXPECT_EQ(m["embeddedLocation"], "+31.2304+121.4737/");
  EXPECT_EQ(m["width"], 320);
  EXPECT_EQ(m["height"], 240);
  EXPECT_EQ(m["duration"], 2.0);
  // The lower bound only makes sense in bits per second; the same rate in kb/s would be far below
  // it.
  EXPECT_GT(m["bitrate"].get<double>(), 100000);
  EXPECT_EQ(m["codec"], "h264");
  EXPECT_EQ(m["fps"], 25.0);
  EXPECT_EQ(m["sizeBytes"], std::filesystem::file_size(fixture("h264_aac.mp4")));
  EXPECT_TRUE(m["modifiedMs"].is_number_integer());
  EXPECT_EQ(m["audioCodec"], "aac");
  EXPECT_EQ(m["audioChannels"], 2);
  // The twelve keys are exactly those checked above, so a new field in the reply has to be added
  // here too.
  EXPECT_EQ(m.size(), 12u);

  // The file is stored as 320x240 and shown upright as 240x320, while the probe's long side stays
  // 320.
  const json rotated = call(m_app, "video_meta", {{"path", fixture("rotated.mp4")}}).value;
  EXPECT_EQ(rotated["width"], 240);
  EXPECT_EQ(rotated["height"], 320);
  const json silent = call(m_app, "video_meta", {{"path", fixture("hevc.mkv")}}).value;
  EXPECT_TRUE(silent["audioCodec"].is_null());
  EXPECT_TRUE(silent["embeddedLocation"].is_null());
}

TEST_F(RealFfmpeg, MetadataFailsWithoutAVideoStream) {
  // The detail ends with ffmpeg's last line, which differs by cause. The audio file opens normally
  // and ffmpeg only complains that no output was named; the broken one cannot be read at all.
  for (auto [file, last_line] : {std::pair{"audio_only.m4a", std::string("At least one output file must be specified")},
                                 std::pair{"broken.mp4", fixture("broken.mp4") + ": Invalid data found when processing input"}}) {
    EXPECT_EQ(call(m_app, "video_meta", {{"path", fixture(file)}}).value,
              (json{{"code", "VIDEO.PROBE_FAILED"}, {"detail", "无法从 ffmpeg 输出解析元信息：" + last_line},
                    {"params", {{"path", fixture(file)}}}}));
  }
}

// The fixture is 2 s long, so second 30 has no frame. As ffmpeg's exit code reports success, the
// failure has to be recognised from the missing picture.
TEST_F(RealFfmpeg, FrameGrabFailures) {
  // Past the end ffmpeg writes nothing and still ends well.
  EXPECT_EQ(call(m_app, "video_frame_path", {{"video_path", fixture("h264_aac.mp4")}, {"time_secs", 30}}).value,
            (json{{"code", "VIDEO.FRAME_FAILED"},
                  {"detail", "ffmpeg 抓帧失败: Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)"}}));
  TempDir dir;
  const Reply r = call(m_app, "video_frame", {{"video_path", fixture("h264_aac.mp4")}, {"time_secs", 1}, {"out_path", dir.file("no/f.png")}});
  EXPECT_EQ(r.value["code"], "VIDEO.FRAME_FAILED");
  // The frame goes to a temporary file beside the target, which a missing folder cannot hold:
  // ffmpeg is not started, and the failure is worded as ffmpeg words a file it cannot open.
  EXPECT_EQ(r.value["detail"], "ffmpeg 抓帧失败: " + dir.file("no/f.png") + ": No such file or directory");
  // The failed video_frame_path call must leave no picture in the per-user folder for temporary
  // frames.
  const std::string frames = m_home.root() + "/tmp/com.stillmaker.tool.v2-" + std::to_string(getuid()) + "/still-maker-frames";
  EXPECT_TRUE(names_in(frames).empty());
}

TEST_F(RealFfmpeg, FrameIsTheExactFrameAtThatTime) {
  // The reference: ffmpeg's own exact seek, as raw pixels; ours: the PNG, decoded the same way.
  auto raw = [](const std::vector<std::string>& input) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error"};
    args.insert(args.end(), input.begin(), input.end());
    // Raw rgb24 has no header and takes 3 bytes per pixel, so two equal frames are equal byte for
    // byte.
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    auto r = run_child(ffmpeg(), args);
    // A failed run gives an empty string. Two failures would compare equal, which the size check
    // below rules out.
    return r && r->exit_code == 0 ? r->out : std::string();
  };
  for (const char* file : {"h264_aac.mp4", "rotated.mp4", "vp9.webm"}) {
    TempDir dir;
    // At 25 fps a frame lasts 0.04 s, so 1.24 is the start of frame 31 and 1.28 that of frame 32.
    // A seek that is off by one frame shows up.
    const Reply r = call(m_app, "video_frame",
                         {{"video_path", fixture(file)}, {"time_secs", 1.24}, {"out_path", dir.file("f.png")}});
    ASSERT_TRUE(r.ok) << r.value;
    const std::string ours = raw({"-i", dir.file("f.png")});
    // 320 * 240 * 3 = 230400 bytes, the same for the rotated file with its sides swapped.
    EXPECT_EQ(ours.size(), 320u * 240 * 3) << file;
    // Comparing inside EXPECT_TRUE keeps the raw pixels out of the failure message.
    EXPECT_TRUE(ours == raw({"-ss", "1.24", "-i", fixture(file)})) << file;
    EXPECT_FALSE(ours == raw({"-ss", "1.28", "-i", fixture(file)})) << file << ": the next frame differs";
  }
}

}  // namespace
}  // namespace qm::test
