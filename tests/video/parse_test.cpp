// The readers of ffmpeg's printed description and the pure rules built on them.
#include <gtest/gtest.h>

#include "commands/video/ffmpeg_text.h"
#include "commands/video/frame.h"
#include "commands/video/playback.h"
#include "commands/video/probe.h"
#include "commands/video/transcode.h"
#include "commands/video/video_meta.h"

namespace qm::video {
namespace {

using std::nullopt;
using Lines = std::vector<std::string>;

// The lines end in CRLF, so each test that feeds this through output_lines also depends on the
// "\r" being removed. The rotate tag stands between the video and the audio stream line and
// therefore belongs to the video: the stored picture is 1920x1080, the upright one 1080x1920.
constexpr const char* kPhoneDescription =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\r\n"
    "  Metadata:\r\n"
    "    creation_time   : 2023-07-01T10:20:30.000000Z\r\n"
    "    com.apple.quicktime.location.ISO6709: +22.5431+114.0579+012.000/\r\n"
    "  Duration: 00:01:23.45, start: 0.000000, bitrate: 2150 kb/s\r\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 1920x1080 [SAR 1:1 DAR "
    "16:9], 2000 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)\r\n"
    "    Metadata:\r\n"
    "      rotate          : 90\r\n"
    "  Stream #0:1(und): Audio: aac (LC), 48000 Hz, stereo, fltp, 128 kb/s (default)\r\n"
    "At least one output file must be specified\r\n";

TEST(FfmpegText, LinesAndLastLine) {
  // A "\r" is dropped only directly in front of "\n", so the unterminated last piece keeps its
  // own. Empty lines in the middle stay, while a final newline adds no empty line after it.
  EXPECT_EQ(output_lines("a\r\nb\n\nc\r"), (Lines{"a", "b", "", "c\r"}));
  // 0xFF can never occur in UTF-8; it becomes U+FFFD, whose three bytes are EF BF BD, so the line
  // is valid text afterwards.
  EXPECT_EQ(output_lines("x\xff\n"), (Lines{"x\xEF\xBF\xBD"}));
  EXPECT_EQ(last_output_line("one\ntwo\r\n"), "two");
  // With no output at all a fixed text stands in, so a message built on the last line still says
  // something.
  EXPECT_EQ(last_output_line(""), "未知错误");
  // Numbers must fill the whole string. A leading plus is accepted, but a leading space or, for
  // integers, a fraction gives nullopt instead of a partly read value.
  EXPECT_EQ(parse_f64("+1.5"), 1.5);
  EXPECT_EQ(parse_f64("N/A"), nullopt);
  EXPECT_EQ(parse_f64(" 1"), nullopt);
  EXPECT_EQ(parse_i64("+3"), 3);
  EXPECT_EQ(parse_i64("3.0"), nullopt);
  // Only the last extension is cut, and a leading dot does not start one. Paths that name no file,
  // such as "/" or one ending in "..", give nullopt, so callers that build names need a
  // substitute.
  EXPECT_EQ(file_stem("/v/clip.final.mp4"), "clip.final");
  EXPECT_EQ(file_stem("/v/.hidden"), ".hidden");
  EXPECT_EQ(file_stem("/v/noext"), "noext");
  EXPECT_EQ(file_stem("/"), nullopt);
  EXPECT_EQ(file_stem("/v/.."), nullopt);
}

TEST(MediaProbe, ReadsEveryFieldOfAPhoneDescription) {
  const auto p = parse_media_probe(output_lines(kPhoneDescription));
  EXPECT_EQ(p.container, "mov,mp4,m4a,3gp,3g2,mj2");
  ASSERT_TRUE(p.duration_secs);
  // Hours, minutes and seconds are added up: 0 * 3600 + 1 * 60 + 23.45 = 83.45.
  EXPECT_DOUBLE_EQ(*p.duration_secs, 83.45);
  // This is the overall rate from the Duration line, not the 2000 kb/s of the video stream.
  EXPECT_EQ(p.bitrate_kbps, 2150u);
  EXPECT_EQ(p.video_codec, "h264");
  // The longer side is the same whichever way the picture is turned, so the rotate tag has no
  // effect here. The 0x31637661 in the codec's brackets must not be taken for a size.
  EXPECT_EQ(p.long_side, 1920u);
  EXPECT_EQ(p.audio_codec, "aac");
  EXPECT_EQ(p.audio_channels, 2u);
}

// Text facts and the duration are nullopt when unknown, but the bit rate and the long side use 0.
// target_bitrate_kbps relies on that 0 to choose a rate by picture size.
TEST(MediaProbe, AbsentFactsStayEmpty) {
  const auto p = parse_media_probe({"Input #0 from 'x'", "  Duration: N/A, start: 0.000000, bitrate: N/A",
                                    "  Stream #0:0: Audio: pcm_s16le, 8000 Hz, 0 channels"});
  EXPECT_EQ(p.container, nullopt);  // no comma after "Input #0"
  EXPECT_EQ(p.duration_secs, nullopt);
  EXPECT_EQ(p.bitrate_kbps, 0u);
  EXPECT_EQ(p.video_codec, nullopt);
  EXPECT_EQ(p.long_side, 0u);
  EXPECT_EQ(p.audio_codec, "pcm_s16le");
  // "0 channels" counts as unknown, not as a count of zero.
  EXPECT_EQ(p.audio_channels, nullopt);
  EXPECT_EQ(parse_media_probe({}), MediaProbe{});
}

TEST(MediaProbe, BitRateIsClampedAndDurationNeedsThreePieces) {
  // The field is 32 bits wide, so a larger number stops at 4294967295 instead of wrapping round to
  // an arbitrary small rate; a negative one becomes 0.
  EXPECT_EQ(parse_media_probe({"Duration: 00:00:01.00, bitrate: 99999999999 kb/s"}).bitrate_kbps, 4294967295u);
  EXPECT_EQ(parse_media_probe({"Duration: 00:00:01.00, bitrate: -5 kb/s"}).bitrate_kbps, 0u);
  // "01:30" could be hours and minutes or minutes and seconds, so two pieces are refused.
  EXPECT_EQ(parse_media_probe({"Duration: 01:30, start: 0"}).duration_secs, nullopt);
  // Pieces after the third are ignored: 1 * 3600 + 0 * 60 + 10 = 3610, and the 99 plays no part.
  EXPECT_EQ(parse_media_probe({"Duration: 01:00:10:99, start: 0"}).duration_secs, 3610.0);
}

struct ChannelCase {
  const char* line;
  std::optional<uint32_t> channels;
};
class AudioChannels : public testing::TestWithParam<ChannelCase> {};
TEST_P(AudioChannels, FromLayoutOrCount) { EXPECT_EQ(audio_channel_count(GetParam().line), GetParam().channels); }
// Layout names are turned into counts, with the low-frequency channel included: 5.1(side) is 5 + 1
// = 6 and 7.1 is 8. Otherwise "N channels" is read, and a zero count does not end the search, so
// "0 channels, 2 channels" gives 2. A video line yields nothing, even when it contains "stereo".
INSTANTIATE_TEST_SUITE_P(
    Lines, AudioChannels,
    testing::Values(ChannelCase{"Stream #0:1: Audio: aac (LC), 48000 Hz, stereo, fltp", 2},
                    ChannelCase{"Stream #0:1: Audio: aac (LC), 48000 Hz, 5.1(side), fltp", 6},
                    ChannelCase{"Stream #0:1: Audio: aac, 48000 Hz, quad, fltp", 4},
                    ChannelCase{"Stream #0:1: Audio: aac, 48000 Hz, 7.1, fltp", 8},
                    ChannelCase{"Stream #0:1: Audio: pcm_s16le, 48000 Hz, 3 channels, s16", 3},
                    ChannelCase{"Stream #0:1: Audio: pcm_s16le, 48000 Hz, 0 channels, 2 channels", 2},
                    ChannelCase{"Stream #0:1: Audio: pcm_s16le, 48000 Hz, -2 channels", nullopt},
                    ChannelCase{"Stream #0:1: Audio: pcm_s16le, 48000 Hz, 0 channels", nullopt},
                    ChannelCase{"Stream #0:1: Video: h264, stereo", nullopt}));

// Width and height are 0 when no size is found; a missing frame rate is nullopt.
struct SizeCase {
  const char* line;
  uint32_t w, h;
  std::optional<double> fps;
};
class VideoSize : public testing::TestWithParam<SizeCase> {};
TEST_P(VideoSize, SizeAndFrameRate) {
  const auto r = video_size_and_fps(GetParam().line);
  EXPECT_EQ(r.width, GetParam().w);
  EXPECT_EQ(r.height, GetParam().h);
  EXPECT_EQ(r.fps, GetParam().fps);
}
// With two sizes on a line the later one is taken, so 640x480 followed by 320x240 gives 320x240.
// Size and frame rate are found independently: 0x0 still comes with 25 fps. The number has to
// stand before "fps", and "1k fps" reads as 1.0. A size without a height, as in "640x", is no
// size.
INSTANTIATE_TEST_SUITE_P(
    Lines, VideoSize,
    testing::Values(
        SizeCase{"Stream #0:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], "
                 "29.97 fps, 29.97 tbr",
                 1920, 1080, 29.97},
        SizeCase{"Stream #0:0: Video: hevc, yuv420p, 1080x1920, 30 fps,", 1080, 1920, 30.0},
        SizeCase{"Stream #0:0: Video: mpeg4 (FMP4 / 0x34504D46), 0x0, 25 fps", 0, 0, 25.0},
        SizeCase{"Stream #0:0: Video: rawvideo, 640x480, 320x240 (x), 1k fps", 320, 240, 1.0},
        SizeCase{"fps 25", 0, 0, nullopt}, SizeCase{"Stream #0:0: Video: h264, 640x, N/A fps", 0, 0, nullopt}));

TEST(StreamLines, CodecWordAndFirstMatchingLine) {
  const Lines lines = output_lines(kPhoneDescription);
  // The line comes back with its indentation, which is why the expected text starts with two
  // spaces.
  EXPECT_EQ(find_stream_line(lines, StreamKind::Audio)->substr(0, 18), "  Stream #0:1(und)");
  EXPECT_EQ(stream_codec("Stream #0:0: Video:   vp9, yuv420p", "Video:"), "vp9");
  // A label with nothing behind it gives an empty codec, a line without the label gives nullopt;
  // callers can tell the two apart.
  EXPECT_EQ(stream_codec("Stream #0:0: Video:", "Video:"), "");
  EXPECT_EQ(stream_codec("Stream #0:0: Audio: opus", "Video:"), nullopt);
}

TEST(VideoMeta, PhoneDescriptionTurnedUpright) {
  const auto m = parse_video_meta(output_lines(kPhoneDescription));
  ASSERT_TRUE(m);
  // The stored 1920x1080 is swapped because of the 90 degree tag, so callers get the size as it is
  // seen.
  EXPECT_EQ((*m)["width"], 1080);
  EXPECT_EQ((*m)["height"], 1920);
  EXPECT_EQ((*m)["creationTime"], "2023-07-01T10:20:30.000000Z");
  EXPECT_EQ((*m)["embeddedLocation"], "+22.5431+114.0579+012.000/");
  EXPECT_DOUBLE_EQ((*m)["duration"].get<double>(), 83.45);
  // In bits per second, 2150 kb/s * 1000, whereas MediaProbe keeps the same figure in kb/s.
  EXPECT_EQ((*m)["bitrate"], 2150000.0);
  EXPECT_EQ((*m)["codec"], "h264");
  EXPECT_EQ((*m)["fps"], 29.97);
  EXPECT_EQ((*m)["audioCodec"], "aac");
  EXPECT_EQ((*m)["audioChannels"], 2);
  // Without a video stream there is no result at all. parse_media_probe differs here: it always
  // returns a struct and leaves the unknown fields empty.
  EXPECT_EQ(parse_video_meta({"Stream #0:0: Audio: aac, stereo"}), nullopt);
}

// The extra lines are put between the video and the audio stream line, where ffmpeg prints what
// belongs to the video.
struct TurnCase {
  std::vector<std::string> extra;
  bool turned;
};
class Rotation : public testing::TestWithParam<TurnCase> {};
TEST_P(Rotation, TagOrDisplayMatrix) {
  Lines lines = {"  Stream #0:0: Video: h264, yuv420p, 1920x1080, 30 fps"};
  lines.insert(lines.end(), GetParam().extra.begin(), GetParam().extra.end());
  lines.push_back("  Stream #0:1: Audio: aac, stereo");
  EXPECT_EQ(quarter_turned(lines), GetParam().turned);
  const auto m = parse_video_meta(lines);
  // The width shows that parse_video_meta follows the same decision: 1080 once the sides are
  // swapped, 1920 otherwise.
  EXPECT_EQ((*m)["width"], GetParam().turned ? 1080 : 1920);
}
// A quarter turn is 90 or 270 degrees; 180 keeps the sides as they are. The two forms treat signs
// differently: a display matrix of -90.00 turns the picture, a rotate tag of -90 does not. For the
// tag a leading number is enough, so "90deg" counts as 90.
INSTANTIATE_TEST_SUITE_P(
    Lines, Rotation,
    testing::Values(TurnCase{{"      rotate          : 90"}, true}, TurnCase{{"      rotate          : 270"}, true},
                    TurnCase{{"      rotate          : 90deg"}, true}, TurnCase{{"      rotate          : 180"}, false},
                    TurnCase{{"      rotate          : -90"}, false}, TurnCase{{"      rotate          : x"}, false},
                    TurnCase{{"    Side data:", "      displaymatrix: rotation of -90.00 degrees"}, true},
                    TurnCase{{"    Side data:", "      displaymatrix: rotation of 90.00 degrees"}, true},
                    TurnCase{{"    Side data:", "      displaymatrix: rotation of 270.00 degrees"}, true},
                    TurnCase{{"    Side data:", "      displaymatrix: rotation of -180.00 degrees"}, false},
                    // Both forms: the tag decides, the side data is not counted twice.
                    TurnCase{{"      rotate          : 90", "      displaymatrix: rotation of -90.00 degrees"}, true},
                    TurnCase{{}, false}));

// The search ends at the next stream line, even if that is a second video stream such as a cover
// picture. Reading on would swap the sides of the first stream because of the second one's matrix.
TEST(Rotation, SideDataOfAnotherStreamDoesNotTurnTheVideo) {
  const Lines lines = {"  Stream #0:0: Video: h264, 1920x1080, 30 fps", "  Stream #0:1: Video: mjpeg, 100x100",
                       "      displaymatrix: rotation of -90.00 degrees"};
  EXPECT_FALSE(quarter_turned(lines));
}

TEST(VideoMeta, TagsBitRatesAndDurations) {
  EXPECT_EQ(find_tag_value({"    location        : +31.2304+121.4737/"}, "location"), "+31.2304+121.4737/");
  // Only the first ":" of a line marks its key.
  EXPECT_EQ(find_tag_value({"  note: location: x"}, "location"), nullopt);
  const Lines video = {"  Stream #0:0: Video: h264, 1920x1080"};
  // Each call works on its own copy of the video line plus one Duration line. The result can be
  // dereferenced without a check because the video stream line guarantees one.
  auto meta_with = [&](const std::string& duration_line) {
    Lines l = video;
    l.push_back(duration_line);
    return *parse_video_meta(l);
  };
  // The unit decides the factor: 1.5 Mb/s is 1.5 * 1000000, 800 kb/s is 800 * 1000, and 64 b/s
  // stays 64.
  auto m = meta_with("  Duration: 00:00:10.50, start: 0.000000, bitrate: 1.5 Mb/s");
  EXPECT_EQ(m["duration"], 10.5);
  EXPECT_EQ(m["bitrate"], 1500000.0);
  EXPECT_EQ(meta_with("  Duration: 00:00:10.50, start: 0, bitrate: 800 kb/s")["bitrate"], 800000.0);
  EXPECT_EQ(meta_with("  Duration: 00:00:10.50, start: 0, bitrate: 64 b/s")["bitrate"], 64.0);
  // Unknown values are JSON null, not 0, so they cannot be mistaken for a measured zero.
  EXPECT_TRUE(meta_with("  Duration: N/A, start: 0, bitrate: N/A")["bitrate"].is_null());
  EXPECT_TRUE(meta_with("  Duration: N/A, start: 0, bitrate: N/A")["duration"].is_null());
  // As in the probe, a duration of two pieces is not read.
  EXPECT_TRUE(meta_with("  Duration: 00:10.5, start: 0")["duration"].is_null());
  EXPECT_TRUE(m["embeddedLocation"].is_null());
  EXPECT_TRUE(m["audioCodec"].is_null());
  EXPECT_TRUE(m["audioChannels"].is_null());
}

struct DecisionCase {
  std::optional<std::string> codec, container;
  bool hevc;
  PlaybackKind kind;
};
class Decision : public testing::TestWithParam<DecisionCase> {};
TEST_P(Decision, Table) {
  const auto& c = GetParam();
  const auto d = decide_playback_kind(c.codec, c.container, c.hevc);
  EXPECT_EQ(d.kind, c.kind);
  // Direct and Remux both keep the video stream as it is; only Transcode encodes it again.
  EXPECT_EQ(d.video_copy, c.kind != PlaybackKind::Transcode);
}
using enum PlaybackKind;
// The codec is judged first, then the container. H.264 can be kept, HEVC under the names hevc,
// hev1 and x265 only if the web view plays it, and everything else is transcoded whatever the
// container. A kept codec is Direct in an accepted or unknown container and Remux in another, so
// h264 in matroska is remuxed. Names are compared exactly: "H264" and "avc1" are not recognised.
INSTANTIATE_TEST_SUITE_P(
    Rows, Decision,
    testing::Values(DecisionCase{"h264", "mov,mp4,m4a,3gp,3g2,mj2", false, Direct},
                    DecisionCase{"h264", nullopt, false, Direct}, DecisionCase{"h264", "matroska,webm", true, Remux},
                    DecisionCase{"hev1", "mov,mp4,m4a,3gp,3g2,mj2", true, Direct},
                    DecisionCase{"hev1", "mov,mp4,m4a,3gp,3g2,mj2", false, Transcode},
                    DecisionCase{"hevc", "matroska,webm", true, Remux}, DecisionCase{"x265", nullopt, true, Direct},
                    DecisionCase{"h264", "3gp", false, Direct}, DecisionCase{"h264", "3g2", false, Remux},
                    DecisionCase{"mpeg4", "mov,mp4,m4a,3gp,3g2,mj2", true, Transcode},
                    DecisionCase{"vp9", "matroska,webm", true, Transcode}, DecisionCase{"av1", nullopt, true, Transcode},
                    DecisionCase{"H264", "mov,mp4,m4a,3gp,3g2,mj2", true, Transcode},
                    DecisionCase{"avc1", "mov,mp4,m4a,3gp,3g2,mj2", true, Transcode},
                    DecisionCase{nullopt, nullopt, true, Transcode}));

TEST(Transcode, ThreadCountsByLevel) {
  // Of 8 cores, high leaves one free, low uses 2, and medium uses 4. Unrecognised words are
  // treated like medium, and the match is case-sensitive, so "High" also gives 4.
  EXPECT_EQ(transcode_threads("high", 8), 7u);
  EXPECT_EQ(transcode_threads("low", 8), 2u);
  EXPECT_EQ(transcode_threads("medium", 8), 4u);
  EXPECT_EQ(transcode_threads("auto", 8), 4u);
  EXPECT_EQ(transcode_threads("High", 8), 4u);
  // One core must still give one thread; a half or a quarter of it would round down to none.
  for (const char* level : {"high", "low", "medium"}) EXPECT_EQ(transcode_threads(level, 1), 1u) << level;
  // A core count of 0 means unknown and is not used in the sum as it stands, where 0 - 1 would
  // wrap round.
  EXPECT_EQ(transcode_threads("high", 0), 3u);
}

TEST(Transcode, TargetBitRate) {
  auto with = [](uint32_t kbps, uint32_t side) {
    MediaProbe p;
    p.bitrate_kbps = kbps;
    p.long_side = side;
    return target_bitrate_kbps(p);
  };
  // A source rate of 0 is unknown, so the long side picks the rate: 3840 gives 20000, 1280 gives
  // 5000, and an unknown side the lowest step, 2500.
  EXPECT_EQ(with(0, 3840), 20000u);
  EXPECT_EQ(with(0, 2999), 8000u);
  EXPECT_EQ(with(0, 1900), 8000u);
  EXPECT_EQ(with(0, 1280), 5000u);
  EXPECT_EQ(with(0, 0), 2500u);
  // A known rate takes precedence over the size and is held between 500 and 25000, so a 3840 wide
  // source at 300 still gets only 500.
  EXPECT_EQ(with(300, 3840), 500u);
  EXPECT_EQ(with(90000, 0), 25000u);
}

TEST(Transcode, CommandLines) {
  TranscodePlan plan;
  plan.source = "/v/in.mkv";
  plan.bitrate_kbps = 2500;
  plan.hevc = true;
  plan.audio_copy = true;
  using V = std::vector<std::string>;
  // A copied video needs no encoder, rate or thread count, so the encoder name and the 4 passed in
  // do not appear. The hvc1 tag is the form of HEVC in MP4 that Apple's players accept.
  // "+faststart" moves the index to the front of the file, and "-progress pipe:1" prints the lines
  // that ProgressMeter reads.
  EXPECT_EQ(transcode_args(plan, "h264_nvenc", true, "/c/o.mp4", 4),
            (V{"-y", "-i", "/v/in.mkv", "-c:v", "copy", "-tag:v", "hvc1", "-c:a", "copy", "-movflags", "+faststart",
               "/c/o.mp4", "-progress", "pipe:1"}));
  plan.hevc = false;
  plan.audio_copy = false;
  // The peak rate is 1.2 times the target and the buffer twice the target: 2500 gives 3000 and
  // 5000.
  EXPECT_EQ(transcode_args(plan, "h264_nvenc", false, "/c/o.mp4", 4),
            (V{"-y", "-i", "/v/in.mkv", "-threads", "4", "-c:v", "h264_nvenc", "-b:v", "2500k", "-maxrate", "3000k",
               "-bufsize", "5000k", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "128k",
               "-movflags", "+faststart", "/c/o.mp4", "-progress", "pipe:1"}));
  // Without a hardware encoder libx264 works to a constant quality, so the planned bit rate is not
  // used. Equal -g and -keyint_min with scene detection off put a key frame exactly every 50
  // frames.
  EXPECT_EQ(transcode_args(plan, nullopt, false, "/c/o.mp4", 2),
            (V{"-y", "-i", "/v/in.mkv", "-threads", "2", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-g",
               "50", "-keyint_min", "50", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
               "-b:a", "128k", "-movflags", "+faststart", "/c/o.mp4", "-progress", "pipe:1"}));
  // maxrate is at least one above the rate; rounding is half away from zero.
  for (auto [b, maxrate, bufsize] : {std::tuple{500u, "600k", "1000k"}, std::tuple{20000u, "24000k", "40000k"},
                                     std::tuple{4u, "5k", "8k"}, std::tuple{503u, "604k", "1006k"}}) {
    // 503 * 1.2 = 603.6 becomes 604, and 4 * 1.2 = 4.8 becomes 5.
    plan.bitrate_kbps = b;
    const auto a = transcode_args(plan, "h264_qsv", false, "o.mp4", 1);
    // Positions 10 and 12 hold the values of -maxrate and -bufsize; an argument added in front of
    // them shifts both.
    EXPECT_EQ(a[10], maxrate) << b;
    EXPECT_EQ(a[12], bufsize) << b;
  }
}

TEST(Transcode, CopyNames) {
  // The name carries the stem and both numbers, so a change in either leads to a different copy. A
  // negative second number is written as 0, and a path without a file name uses "video".
  EXPECT_EQ(playback_copy_name("/v/clip.final.mov", {1234, 1700000000}), "clip.final-1234-1700000000-v12.mp4");
  EXPECT_EQ(playback_copy_name("/v/old.avi", {10, -5}), "old-10-0-v12.mp4");
  EXPECT_EQ(playback_copy_name("/", {10, 5}), "video-10-5-v12.mp4");
}

TEST(Transcode, ProgressEventsAreThrottledClampedAndEstimated) {
  ProgressMeter m("transcode", 100.0);
  EXPECT_EQ(m.on_line("out_time_us=1000000", 0.3), nullopt);  // before 0.4 s
  // 20000000 microseconds are 20 s of 100, so 20 percent. They took 2 s, a speed of 10x, and the
  // remaining 80 s need 8.
  auto ev = m.on_line("out_time_us=20000000", 2.0);
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["kind"], "transcode");
  EXPECT_DOUBLE_EQ((*ev)["percent"].get<double>(), 20.0);
  EXPECT_DOUBLE_EQ((*ev)["remainingSecs"].get<double>(), 8.0);  // 80 s left at 10x
  EXPECT_EQ(m.on_line("out_time_us=21000000", 2.3), nullopt);    // 0.3 s after the last send
  // 150 s of output is more than the source's 100, so the percentage stops at 100 and the rest at
  // 0. The event is due because 0.5 s have passed since the one at 2.0; the refused line at 2.3
  // did not restart the interval.
  ev = m.on_line("out_time_us=150000000", 2.5);
  ASSERT_TRUE(ev);
  EXPECT_DOUBLE_EQ((*ev)["percent"].get<double>(), 100.0);
  EXPECT_DOUBLE_EQ((*ev)["remainingSecs"].get<double>(), 0.0);
  // Little done yet: the estimate is the plain rest.
  ProgressMeter early("remux", 10.0);
  EXPECT_EQ(early.on_line("out_time_us=100000", 0.1), nullopt);
  ev = early.on_line("out_time_us=500000", 0.5);
  ASSERT_TRUE(ev);
  EXPECT_DOUBLE_EQ((*ev)["remainingSecs"].get<double>(), 9.5);
}

TEST(Transcode, ProgressLinesThatSendNothing) {
  ProgressMeter m("transcode", 10.0);
  // At 5 s the throttle no longer holds anything back, so each nullopt is due to the line itself:
  // no number, a negative time, or another key.
  for (const char* line : {"out_time_us=N/A", "out_time_us=-5000", "out_time=00:00:01.000000", "progress=continue"}) {
    EXPECT_EQ(m.on_line(line, 5.0), nullopt) << line;
  }
  // A percentage needs a length to divide by; with none, or with zero, no event is sent.
  ProgressMeter unknown("transcode", nullopt);
  EXPECT_EQ(unknown.on_line("out_time_us=1000000", 5.0), nullopt);
  ProgressMeter zero("transcode", 0.0);
  EXPECT_EQ(zero.on_line("out_time_us=1000000", 5.0), nullopt);
}

TEST(Frame, SeekArgumentsAndTemporaryNames) {
  using V = std::vector<std::string>;
  // The first -ss, before -i, jumps close to the spot quickly; the second decodes the last 3 s up
  // to the exact frame. Together they give the time asked for: 7 + 3 = 10.
  EXPECT_EQ(frame_grab_args("/v/a.mp4", 10, "/o.png"), (V{"-y", "-ss", "7.000", "-i", "/v/a.mp4", "-ss", "3.000",
                                                         "-frames:v", "1", "-compression_level", "3", "/o.png"}));
  // Up to 3 s the first seek stays at 0 instead of going negative, and the second covers the whole
  // way.
  EXPECT_EQ(frame_grab_args("a", 1.25, "o")[2], "0.000");
  EXPECT_EQ(frame_grab_args("a", 1.25, "o")[6], "1.250");
  EXPECT_EQ(frame_grab_args("a", 3, "o")[2], "0.000");
  EXPECT_EQ(frame_grab_args("a", 3, "o")[6], "3.000");
  EXPECT_EQ(frame_grab_args("a", 12.5, "o")[2], "9.500");
  EXPECT_EQ(temp_frame_name("/v/clip.final.mp4", 42), "clip.final-42.png");
  // A path without a file name uses "frame" as its stem.
  EXPECT_EQ(temp_frame_name("/", 42), "frame-42.png");
}

}  // namespace
}  // namespace qm::video
