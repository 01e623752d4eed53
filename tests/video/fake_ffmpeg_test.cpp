// The video commands against a stand-in ffmpeg that logs how it was called, prints canned
// descriptions and progress, fails on request or runs slowly.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "commands/video/description.h"
#include "commands/video/ffmpeg.h"
#include "commands/video/transcode.h"
#include "video_testkit.h"

namespace qm::test {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kMkvDescription =
    "Input #0, matroska,webm, from 'in.mkv':\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s\n"
    "  Stream #0:0: Video: h264 (High), yuv420p(progressive), 1280x720, 25 fps, 25 tbr, 1k tbn\n"
    "  Stream #0:1: Audio: aac (LC), 48000 Hz, 5.1, fltp\n";
constexpr const char* kWebmDescription =
    "Input #0, matroska,webm, from 'in.webm':\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: N/A\n"
    "  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv, progressive), 3840x2160, 30 fps, 30 tbr, 1k tbn\n"
    "  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo, fltp\n";
constexpr const char* kHevcMp4Description =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s\n"
    "  Stream #0:0[0x1](und): Video: hevc (Main) (hvc1 / 0x31637668), yuv420p, 1920x1080, 30 fps\n";
constexpr const char* kMp4Description =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 1280x720, 25 fps\n";

// One isolated home with a fake ffmpeg whose behaviour each test sets through the environment.
class FakeFfmpeg : public testing::Test {
 protected:
  void SetUp() override {
    set("FAKE_FFMPEG_LOG", m_dir.file("calls.log"));
    for (const char* v : {"FAKE_FFMPEG_PROBE", "FAKE_FFMPEG_ENCODERS", "FAKE_FFMPEG_FAIL_IF", "FAKE_FFMPEG_PROGRESS",
                          "FAKE_FFMPEG_STEP", "FAKE_FFMPEG_NO_OUTPUT", "FAKE_FFMPEG_HANG", "FAKE_FFMPEG_PARTIAL"}) {
      unsetenv(v);
    }
    write_file(m_video, "source bytes");
    // A copy of its own: the program remembers a failed hardware encoder per ffmpeg file for
    // the rest of the run, and the tests share one process.
    std::filesystem::copy_file(fake_ffmpeg(), m_ffmpeg);
    write_file(m_dir.file("cache/.keep"), "");
    unlink(m_dir.file("cache/.keep").c_str());
  }
  void TearDown() override {
    for (auto it = m_env.rbegin(); it != m_env.rend(); ++it) it->reset();
  }
  void set(const char* name, const std::string& value) { m_env.push_back(std::make_unique<EnvGuard>(name, value)); }
  void probe_text(const char* text) {
    write_file(m_dir.file("probe.txt"), text);
    set("FAKE_FFMPEG_PROBE", m_dir.file("probe.txt"));
  }
  void progress_lines(const std::string& text, const char* step = nullptr) {
    write_file(m_dir.file("progress.txt"), text);
    set("FAKE_FFMPEG_PROGRESS", m_dir.file("progress.txt"));
    if (step) set("FAKE_FFMPEG_STEP", step);
  }
  std::vector<Args> calls() { return fake_calls(read_file_or_empty(m_dir.file("calls.log"))); }
  Reply video_meta(const std::string& ffmpeg) { return call(m_app, "video_meta", {{"path", m_video}, {"ffmpeg_path", ffmpeg}}); }
  //! How often ffmpeg was started to describe file.
  long descriptions_of(const std::string& file) {
    const auto all = calls();
    return std::count(all.begin(), all.end(), Args{"-hide_banner", "-i", file});
  }
  std::vector<Args> transcode_calls() {
    std::vector<Args> out;
    for (auto& c : calls()) {
      if (!c.empty() && c.back() == "pipe:1") out.push_back(c);
    }
    return out;
  }
  Reply prepare(json extra = json::object()) {
    json args = {{"video_path", m_video}, {"ffmpeg_path", m_ffmpeg}, {"cache_dir", cache()}};
    args.update(extra);
    return call(m_app, "prepare_video_playback", args);
  }
  std::string cache() const { return m_dir.file("cache"); }
  static std::string code_of(const Reply& r) { return r.value.value("code", ""); }

  IsolatedHome m_home;
  TempDir m_dir;
  std::string m_video = m_dir.file("in.mkv");
  std::string m_ffmpeg = m_dir.file("ffmpeg");
  RecordingHost m_host;
  App m_app{m_host};
  std::vector<std::unique_ptr<EnvGuard>> m_env;
};

TEST_F(FakeFfmpeg, FindsTheSettingThenFfmpegBesideTheProgramThenPath) {
  TempDir exe, bin, empty;
  write_file(bin.file("ffmpeg"), "#!/bin/sh\n");
  chmod(bin.file("ffmpeg").c_str(), 0755);
  const std::string path_env = "relative:" + empty.path() + ":" + bin.path();
  using video::find_ffmpeg;
  EXPECT_EQ(find_ffmpeg({exe.path(), std::nullopt, path_env}), bin.file("ffmpeg"));
  EXPECT_EQ(find_ffmpeg({exe.path(), "  /opt/ff/ffmpeg \t", path_env}), "/opt/ff/ffmpeg");  // not checked
  EXPECT_EQ(find_ffmpeg({exe.path(), "   ", path_env}), bin.file("ffmpeg"));
  EXPECT_EQ(find_ffmpeg({exe.path(), std::nullopt, empty.path()}), std::nullopt);
  write_file(exe.file("ffmpeg"), "");
  EXPECT_EQ(find_ffmpeg({exe.path(), std::nullopt, path_env}), exe.file("ffmpeg"));
  write_file(exe.file("ffmpeg-x86_64-unknown-linux-gnu"), "");
  EXPECT_EQ(find_ffmpeg({exe.path(), "   ", path_env}), exe.file("ffmpeg-x86_64-unknown-linux-gnu"));
  // A plain file of that name on PATH is no program.
  chmod(bin.file("ffmpeg").c_str(), 0644);
  EXPECT_EQ(find_ffmpeg({std::nullopt, std::nullopt, bin.path()}), std::nullopt);
}

// The path set in Settings is the user's choice: a copy beside the program or one on PATH
// never takes its place.
TEST_F(FakeFfmpeg, TheSetPathWinsOverTheSidecarAndPath) {
  TempDir exe, bin;
  for (const std::string& f : {exe.file("ffmpeg-x86_64-unknown-linux-gnu"), exe.file("ffmpeg"), bin.file("ffmpeg")}) {
    write_file(f, "#!/bin/sh\n");
    chmod(f.c_str(), 0755);
  }
  using video::find_ffmpeg;
  EXPECT_EQ(find_ffmpeg({exe.path(), fake_ffmpeg(), bin.path()}), fake_ffmpeg());
  EXPECT_EQ(find_ffmpeg({exe.path(), " " + fake_ffmpeg() + " ", bin.path()}), fake_ffmpeg());
  // Even a set path that names nothing is the one tried, so its failed start names it.
  EXPECT_EQ(find_ffmpeg({exe.path(), "/nonexistent/ffmpeg", bin.path()}), "/nonexistent/ffmpeg");
  EXPECT_EQ(find_ffmpeg({exe.path(), std::nullopt, bin.path()}), exe.file("ffmpeg-x86_64-unknown-linux-gnu"));
}

TEST_F(FakeFfmpeg, MissingFfmpegIsReportedByEveryCommand) {
  TempDir empty;
  set("PATH", empty.path());
  const std::string missing_text = "未找到内置 ffmpeg（bin/ffmpeg 侧车缺失）。请重新安装，或把 ffmpeg 放到程序目录旁。";
  for (auto [cmd, args] : {std::pair{"video_meta", json{{"path", m_video}}},
                           std::pair{"probe_playback", json{{"video_path", m_video}}},
                           std::pair{"prepare_video_playback", json{{"video_path", m_video}}},
                           std::pair{"video_frame_path", json{{"video_path", m_video}, {"time_secs", 1}}},
                           std::pair{"video_frame_b64", json{{"video_path", m_video}, {"time_secs", 1}}},
                           std::pair{"video_frame", json{{"video_path", m_video}, {"time_secs", 1}, {"out_path", "/nonexistent/x"}}}}) {
    const Reply r = call(m_app, cmd, args);
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.value, (json{{"code", "VIDEO.FFMPEG_MISSING"}, {"detail", missing_text}})) << cmd;
  }
  EXPECT_EQ(call(m_app, "probe_ffmpeg", {{"override_path", "/nonexistent/ffmpeg"}}).value, nullptr);
  EXPECT_EQ(call(m_app, "probe_ffmpeg", {{"override_path", " " + fake_ffmpeg() + " "}}).value, fake_ffmpeg());

  // A set path that names nothing is still tried, and the failed start names it.
  const std::string tried = "/nonexistent/ffmpeg";
  const json named = {{"code", "VIDEO.FFMPEG_MISSING"},
                      {"detail", "未找到 ffmpeg（尝试过: /nonexistent/ffmpeg）。请安装 ffmpeg 或放到程序目录旁。"}};
  EXPECT_EQ(call(m_app, "video_meta", {{"path", m_video}, {"ffmpeg_path", tried}}).value, named);
  EXPECT_EQ(call(m_app, "video_frame_path", {{"video_path", m_video}, {"time_secs", 1}, {"ffmpeg_path", tried}}).value,
            named);
  EXPECT_EQ(prepare({{"ffmpeg_path", tried}}).value, named);
  // Probing never fails: an unknown video is one to transcode.
  EXPECT_EQ(call(m_app, "probe_playback", {{"video_path", m_video}, {"ffmpeg_path", tried}}).value,
            (json{{"kind", "transcode"}}));
}

TEST_F(FakeFfmpeg, MetadataRunsOneDescriptionAndReportsItsFailures) {
  probe_text(kMkvDescription);
  const Reply r = call(m_app, "video_meta", {{"path", m_video}, {"ffmpeg_path", fake_ffmpeg()}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(calls(), (std::vector<Args>{{"-hide_banner", "-i", m_video}}));
  EXPECT_EQ(r.value["sizeBytes"], 12);
  EXPECT_GT(r.value["modifiedMs"].get<int64_t>(), 1600000000000);
  EXPECT_EQ(r.value["audioChannels"], 6);

  EXPECT_EQ(call(m_app, "video_meta", {{"path", m_dir.path()}, {"ffmpeg_path", fake_ffmpeg()}}).value,
            (json{{"code", "VIDEO.NOT_FOUND"}, {"detail", "视频文件不存在: " + m_dir.path()}, {"params", {{"path", m_dir.path()}}}}));
  EXPECT_EQ(calls().size(), 1u);  // a missing file starts no ffmpeg
  // A file of its own: the description of the unchanged video is remembered.
  const std::string audio = m_dir.file("a.m4a");
  write_file(audio, "audio bytes");
  probe_text("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.m4a':\n  Stream #0:0: Audio: aac, 44100 Hz, stereo\n");
  EXPECT_EQ(call(m_app, "video_meta", {{"path", audio}, {"ffmpeg_path", fake_ffmpeg()}}).value,
            (json{{"code", "VIDEO.PROBE_FAILED"},
                  {"detail", "无法从 ffmpeg 输出解析元信息：At least one output file must be specified"},
                  {"params", {{"path", audio}}}}));
}

// The player probes a video, then the preparation of its copy and the playlist's metadata
// read the same description: one start of ffmpeg serves all three.
TEST_F(FakeFfmpeg, AnUnchangedVideoIsDescribedOnce) {
  probe_text(kMkvDescription);
  EXPECT_EQ(call(m_app, "probe_playback", {{"video_path", m_video}, {"ffmpeg_path", m_ffmpeg}}).value,
            (json{{"kind", "remux"}}));
  const Reply copy = prepare();
  ASSERT_TRUE(copy.ok) << copy.value;
  EXPECT_EQ(transcode_calls().at(0).at(4), "copy");
  const Reply meta = video_meta(m_ffmpeg);
  ASSERT_TRUE(meta.ok) << meta.value;
  EXPECT_EQ(meta.value["audioChannels"], 6);
  EXPECT_EQ(descriptions_of(m_video), 1);
}

// Any change to the video or to the ffmpeg file makes the next probe run ffmpeg again, and the
// new description is then the one remembered.
TEST_F(FakeFfmpeg, AChangedVideoOrFfmpegIsDescribedAfresh) {
  probe_text(kMkvDescription);
  auto a_minute_on = [](const std::string& path) {
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const timeval later[2] = {{st.st_mtim.tv_sec + 60, 0}, {st.st_mtim.tv_sec + 60, 0}};
    ASSERT_EQ(utimes(path.c_str(), later), 0);
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"video touched", [&] { a_minute_on(m_video); }},
      {"video rewritten", [&] { write_file(m_video, "more source bytes"); }},
      {"video replaced",
       [&] {
         write_file(m_dir.file("new.mkv"), "source bytes");
         ASSERT_EQ(rename(m_dir.file("new.mkv").c_str(), m_video.c_str()), 0);
       }},
      {"ffmpeg touched", [&] { a_minute_on(m_ffmpeg); }},
      {"ffmpeg updated", [&] { write_file(m_ffmpeg, read_file_or_empty(m_ffmpeg) + "# a later build\n"); }},
  };
  const json args = {{"video_path", m_video}, {"ffmpeg_path", m_ffmpeg}};
  ASSERT_EQ(call(m_app, "probe_playback", args).value, (json{{"kind", "remux"}}));
  long runs = 1;
  for (const auto& [what, change] : changes) {
    change();
    EXPECT_EQ(call(m_app, "probe_playback", args).value, (json{{"kind", "remux"}})) << what;
    EXPECT_EQ(video_meta(m_ffmpeg).value["codec"], "h264") << what;
    EXPECT_EQ(descriptions_of(m_video), ++runs) << what;
  }
}

// A recording still being written may be described part-way: a video that changed while ffmpeg
// read it is not remembered, and the next probe looks at the file as it is by then.
TEST_F(FakeFfmpeg, AVideoThatChangedDuringItsDescriptionIsDescribedAgain) {
  probe_text(kMkvDescription);
  const std::string grows = m_dir.file("ffmpeg-grows");
  const std::string once = m_dir.file("grown");
  write_file(grows, "#!/bin/sh\n[ -e '" + once + "' ] || { echo more >>'" + m_video + "'; : >'" + once + "'; }\n" +
                        "exec '" + m_ffmpeg + "' \"$@\"\n");
  ASSERT_EQ(chmod(grows.c_str(), 0755), 0);
  for (int i = 0; i < 3; ++i) {
    const Reply r = video_meta(grows);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value["sizeBytes"], 17);
  }
  EXPECT_EQ(descriptions_of(m_video), 2);
}

// A run killed at its deadline is no description: the next probe starts ffmpeg again.
TEST_F(FakeFfmpeg, ATimedOutDescriptionIsNotRemembered) {
  probe_text(kMkvDescription);
  const auto old_deadline = video::ffmpeg_run_deadline();
  video::set_ffmpeg_run_deadline(std::chrono::milliseconds(300));
  set("FAKE_FFMPEG_HANG", "1");
  const Reply stalled = video_meta(m_ffmpeg);
  video::set_ffmpeg_run_deadline(old_deadline);
  EXPECT_EQ(code_of(stalled), "VIDEO.PROBE_FAILED");
  unsetenv("FAKE_FFMPEG_HANG");
  const Reply r = video_meta(m_ffmpeg);
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(descriptions_of(m_video), 2);
}

// Descriptions are kept for a few files only; the one used least recently makes room.
TEST_F(FakeFfmpeg, TheLeastRecentlyUsedDescriptionMakesRoom) {
  probe_text(kMkvDescription);
  std::vector<std::string> files;
  for (size_t i = 0; i <= video::kKeptDescriptions; ++i) {
    files.push_back(m_dir.file("v" + std::to_string(i) + ".mkv"));
    write_file(files.back(), "source bytes");
  }
  auto describe = [&](size_t i) { ASSERT_TRUE(video::describe_input(m_ffmpeg, files.at(i)).has_value()) << i; };
  for (size_t i = 0; i < video::kKeptDescriptions; ++i) describe(i);
  describe(0);  // used again: the second file is now the oldest
  describe(video::kKeptDescriptions);  // one more file: the second one goes
  describe(0);
  describe(1);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(descriptions_of(files[i]), i == 1 ? 2 : 1) << i;
}

TEST_F(FakeFfmpeg, FrameGrabCommandLineAndResults) {
  const Reply path = call(m_app, "video_frame_path",
                          {{"video_path", m_dir.file("clip.final.mp4")}, {"time_secs", 10}, {"ffmpeg_path", fake_ffmpeg()}});
  ASSERT_TRUE(path.ok) << path.value;
  const std::string out = path.value.get<std::string>();
  EXPECT_EQ(std::filesystem::path(out).parent_path().filename(), "still-maker-frames");
  EXPECT_TRUE(std::filesystem::path(out).filename().string().starts_with("clip.final-"));
  EXPECT_EQ(read_file_or_empty(out), "PNGDATA");
  EXPECT_EQ(calls().back(), (Args{"-y", "-ss", "7.000", "-i", m_dir.file("clip.final.mp4"), "-ss", "3.000", "-frames:v", "1",
                                  "-compression_level", "3", out}));

  const Reply b64 = call(m_app, "video_frame_b64", {{"video_path", m_video}, {"time_secs", 1.25}, {"ffmpeg_path", fake_ffmpeg()}});
  EXPECT_EQ(b64.value, "data:image/png;base64,UE5HREFUQQ==");
  EXPECT_EQ(names_in(std::filesystem::path(out).parent_path()), (std::vector<std::string>{std::filesystem::path(out).filename()}));

  const Reply file = call(m_app, "video_frame",
                          {{"video_path", m_video}, {"time_secs", 1}, {"out_path", m_dir.file("f.png")}, {"ffmpeg_path", fake_ffmpeg()}});
  EXPECT_EQ(file.value, (json{{"ok", true}, {"out_path", m_dir.file("f.png")}}));
  const Reply nofolder = call(m_app, "video_frame",
                              {{"video_path", m_video}, {"time_secs", 1}, {"out_path", m_dir.file("no/f.png")}, {"ffmpeg_path", fake_ffmpeg()}});
  EXPECT_EQ(nofolder.value["code"], "VIDEO.FRAME_FAILED");
  EXPECT_EQ(nofolder.value["detail"], "ffmpeg 抓帧失败: " + m_dir.file("no/f.png") + ": No such file or directory");
}

TEST_F(FakeFfmpeg, FrameGrabThatWritesNoFileFails) {
  set("FAKE_FFMPEG_NO_OUTPUT", "1");
  const json failed = {{"code", "VIDEO.FRAME_FAILED"}, {"detail", "ffmpeg 抓帧失败: Output file is empty, nothing was encoded"}};
  EXPECT_EQ(call(m_app, "video_frame_path", {{"video_path", m_video}, {"time_secs", 99}, {"ffmpeg_path", fake_ffmpeg()}}).value, failed);
  EXPECT_EQ(call(m_app, "video_frame_b64", {{"video_path", m_video}, {"time_secs", 99}, {"ffmpeg_path", fake_ffmpeg()}}).value, failed);
  // An older file at the target is not taken for the new frame.
  write_file(m_dir.file("old.png"), "an earlier frame");
  EXPECT_EQ(call(m_app, "video_frame", {{"video_path", m_video}, {"time_secs", 99}, {"out_path", m_dir.file("old.png")},
                                        {"ffmpeg_path", fake_ffmpeg()}}).value,
            failed);
  EXPECT_EQ(read_file_or_empty(m_dir.file("old.png")), "an earlier frame");
}

// The fault: ffmpeg wrote straight at out_path, so a grab that failed part-way (a full disk)
// left a cut PNG under the final name in place of the earlier file, and a link at out_path was
// written through to its target.
TEST_F(FakeFfmpeg, FrameFileTakesItsNameOnlyWhenCompleteAndNeverWritesThroughALink) {
  const auto temporaries = [this] {
    std::vector<std::string> found;
    for (const auto& name : names_in(m_dir.path())) {
      if (name.starts_with(".qm-")) found.push_back(name);
    }
    return found;
  };
  const json args = {{"video_path", m_video}, {"time_secs", 1}, {"out_path", m_dir.file("f.png")}, {"ffmpeg_path", m_ffmpeg}};
  write_file(m_dir.file("f.png"), "an earlier frame");
  set("FAKE_FFMPEG_PARTIAL", "1");
  EXPECT_EQ(call(m_app, "video_frame", args).value["code"], "VIDEO.FRAME_FAILED");
  EXPECT_EQ(read_file_or_empty(m_dir.file("f.png")), "an earlier frame");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  // ffmpeg wrote a hidden file beside the target, told the format its name does not give.
  const Args grab = calls().back();
  ASSERT_GE(grab.size(), 5u);
  EXPECT_EQ(std::filesystem::path(grab.back()).parent_path(), m_dir.path());
  EXPECT_TRUE(std::filesystem::path(grab.back()).filename().string().starts_with(".qm-")) << grab.back();
  EXPECT_EQ(Args(grab.end() - 5, grab.end() - 1), (Args{"-c:v", "png", "-f", "image2"}));

  unsetenv("FAKE_FFMPEG_PARTIAL");
  ASSERT_TRUE(call(m_app, "video_frame", args).ok);
  EXPECT_EQ(read_file_or_empty(m_dir.file("f.png")), "PNGDATA");

  TempDir elsewhere;
  write_file(elsewhere.file("victim.txt"), "not a frame");
  ASSERT_EQ(symlink(elsewhere.file("victim.txt").c_str(), m_dir.file("link.png").c_str()), 0);
  json to_link = args;
  to_link["out_path"] = m_dir.file("link.png");
  ASSERT_TRUE(call(m_app, "video_frame", to_link).ok);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(m_dir.file("link.png"))));
  EXPECT_EQ(read_file_or_empty(m_dir.file("link.png")), "PNGDATA");
  EXPECT_EQ(read_file_or_empty(elsewhere.file("victim.txt")), "not a frame");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(FakeFfmpeg, FramesOlderThanAnHourArePruned) {
  ASSERT_TRUE(call(m_app, "video_frame_path", {{"video_path", m_video}, {"time_secs", 1}, {"ffmpeg_path", fake_ffmpeg()}}).ok);
  const std::string dir = m_home.root() + "/tmp/com.stillmaker.tool.v2-" + std::to_string(getuid()) + "/still-maker-frames";
  write_file(dir + "/stale.png", "x");
  write_file(dir + "/recent.png", "x");
  const timeval two_hours_ago[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  const timeval fifty_minutes_ago[2] = {{time(nullptr) - 3000, 0}, {time(nullptr) - 3000, 0}};
  utimes((dir + "/stale.png").c_str(), two_hours_ago);
  utimes((dir + "/recent.png").c_str(), fifty_minutes_ago);
  ASSERT_TRUE(call(m_app, "video_frame_b64", {{"video_path", m_video}, {"time_secs", 1}, {"ffmpeg_path", fake_ffmpeg()}}).ok);
  const auto names = names_in(dir);
  EXPECT_EQ(std::count(names.begin(), names.end(), "stale.png"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "recent.png"), 1);
}

TEST_F(FakeFfmpeg, RemuxCommandLineAndCopyName) {
  probe_text(kMkvDescription);
  const Reply r = prepare({{"resource", "high"}});
  ASSERT_TRUE(r.ok) << r.value;
  const std::string copy = r.value.get<std::string>();
  struct stat st{};
  stat(m_video.c_str(), &st);
  EXPECT_EQ(copy, cache() + "/in-12-" + std::to_string(st.st_mtim.tv_sec) + "-v12.mp4");
  EXPECT_EQ(read_file_or_empty(copy), "MP4DATA");
  const auto all = calls();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (Args{"-hide_banner", "-i", m_video}));
  EXPECT_EQ(all[1], (Args{"-hide_banner", "-encoders"}));
  // The run writes under a hidden name beside the copy, renamed once ffmpeg has succeeded.
  Args expect = {"-y", "-i", m_video, "-c:v", "copy", "-c:a", "aac", "-ac", "2", "-b:a", "128k", "-movflags", "+faststart",
                 all[2][13], "-progress", "pipe:1"};
  EXPECT_EQ(all[2], expect);
  EXPECT_TRUE(all[2][13].starts_with(cache() + "/.qm-part-")) << all[2][13];
  EXPECT_TRUE(all[2][13].ends_with(".mp4"));
  EXPECT_EQ(names_in(cache()), (std::vector<std::string>{std::filesystem::path(copy).filename()}));

  // The same unchanged source answers the copy without running ffmpeg.
  EXPECT_EQ(prepare().value, copy);
  EXPECT_EQ(calls().size(), 3u);
  // A touched source is a new source.
  const timeval later[2] = {{st.st_mtim.tv_sec + 100, 0}, {st.st_mtim.tv_sec + 100, 0}};
  utimes(m_video.c_str(), later);
  const Reply again = prepare();
  EXPECT_EQ(again.value, cache() + "/in-12-" + std::to_string(st.st_mtim.tv_sec + 100) + "-v12.mp4");
  EXPECT_EQ(transcode_calls().size(), 2u);
}

TEST_F(FakeFfmpeg, DirectVideoIsAnsweredAsSent) {
  probe_text(kMp4Description);
  const std::string as_sent = m_dir.path() + "//in.mkv";
  const Reply r = prepare({{"video_path", as_sent}});
  EXPECT_EQ(r.value, as_sent);
  EXPECT_TRUE(transcode_calls().empty());
  EXPECT_TRUE(names_in(cache()).empty());
}

TEST_F(FakeFfmpeg, BrokenHardwareEncoderFallsBackToSoftware) {
  probe_text(kWebmDescription);
  set("FAKE_FFMPEG_ENCODERS", " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)");
  set("FAKE_FFMPEG_FAIL_IF", "h264_nvenc");
  const Reply r = prepare();
  ASSERT_TRUE(r.ok) << r.value;
  const auto runs = transcode_calls();
  ASSERT_EQ(runs.size(), 2u);
  const unsigned threads = video::transcode_threads("auto", std::thread::hardware_concurrency());
  // 4K without a bit rate: 20000 kbit/s.
  EXPECT_EQ(runs[0], (Args{"-y", "-i", m_video, "-threads", std::to_string(threads), "-c:v", "h264_nvenc", "-b:v", "20000k",
                           "-maxrate", "24000k", "-bufsize", "40000k", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "copy",
                           "-movflags", "+faststart", runs[0][21], "-progress", "pipe:1"}));
  EXPECT_EQ(runs[1], (Args{"-y", "-i", m_video, "-threads", std::to_string(threads), "-c:v", "libx264", "-preset", "veryfast",
                           "-crf", "23", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a",
                           "copy", "-movflags", "+faststart", runs[1][23], "-progress", "pipe:1"}));
  EXPECT_EQ(read_file_or_empty(r.value.get<std::string>()), "MP4DATA");
  EXPECT_EQ(names_in(cache()).size(), 1u);
}

// A hardware encoder that failed where software then worked is not started again in this run;
// one that failed beside a failed software run (the video to blame) is.
TEST_F(FakeFfmpeg, AHardwareEncoderThatFailedIsSkippedLater) {
  probe_text(kWebmDescription);
  set("FAKE_FFMPEG_ENCODERS", "h264_nvenc");
  set("FAKE_FFMPEG_FAIL_IF", "copy");  // every run of this video fails: nothing is learnt
  EXPECT_EQ(code_of(prepare()), "VIDEO.TRANSCODE_FAILED");
  set("FAKE_FFMPEG_FAIL_IF", "h264_nvenc");
  ASSERT_TRUE(prepare().ok);
  struct stat st{};
  ASSERT_EQ(stat(m_video.c_str(), &st), 0);
  const timeval later[2] = {{st.st_mtim.tv_sec + 100, 0}, {st.st_mtim.tv_sec + 100, 0}};
  utimes(m_video.c_str(), later);
  const Reply r = prepare();
  ASSERT_TRUE(r.ok) << r.value;
  std::vector<std::string> encoders;
  for (const auto& run : transcode_calls()) encoders.push_back(run.at(6));
  EXPECT_EQ(encoders, (std::vector<std::string>{"h264_nvenc", "libx264", "h264_nvenc", "libx264", "libx264"}));
  EXPECT_EQ(read_file_or_empty(r.value.get<std::string>()), "MP4DATA");
}

// ffmpeg is asked for its encoders again only while the answer can still change what runs.
TEST_F(FakeFfmpeg, TheEncoderListIsNotReadAgainOnceItCannotMatter) {
  probe_text(kWebmDescription);
  auto listings = [&] {
    const auto all = calls();
    return std::count(all.begin(), all.end(), Args{"-hide_banner", "-encoders"});
  };
  auto prepare_touched = [&] {
    struct stat st{};
    stat(m_video.c_str(), &st);
    const timeval later[2] = {{st.st_mtim.tv_sec + 100, 0}, {st.st_mtim.tv_sec + 100, 0}};
    utimes(m_video.c_str(), later);
    return prepare();
  };
  set("FAKE_FFMPEG_ENCODERS", "h264_nvenc");
  ASSERT_TRUE(prepare().ok);  // nvenc works: it is listed again for the next video
  ASSERT_TRUE(prepare_touched().ok);
  EXPECT_EQ(listings(), 2);
  set("FAKE_FFMPEG_FAIL_IF", "h264_nvenc");
  ASSERT_TRUE(prepare_touched().ok);  // fails, then software: learnt
  ASSERT_TRUE(prepare_touched().ok);
  EXPECT_EQ(listings(), 3);
  EXPECT_EQ(transcode_calls().back().at(6), "libx264");

  // Another file at the path is asked afresh; a list without hardware encoders is read once.
  std::filesystem::remove(m_ffmpeg);
  std::filesystem::copy_file(fake_ffmpeg(), m_ffmpeg);
  set("FAKE_FFMPEG_ENCODERS", "");
  ASSERT_TRUE(prepare_touched().ok);
  ASSERT_TRUE(prepare_touched().ok);
  EXPECT_EQ(listings(), 4);
  EXPECT_EQ(transcode_calls().back().at(6), "libx264");
}

TEST_F(FakeFfmpeg, FailedRemuxOrSoftwareTranscodeIsNotRetried) {
  const json failed = {{"code", "VIDEO.TRANSCODE_FAILED"}, {"detail", "ffmpeg 转码失败（视频可能损坏，或该格式 ffmpeg 不支持）"}};
  probe_text(kMkvDescription);
  set("FAKE_FFMPEG_ENCODERS", "h264_qsv");
  set("FAKE_FFMPEG_FAIL_IF", "copy");
  EXPECT_EQ(prepare().value, failed);
  EXPECT_EQ(transcode_calls().size(), 1u);
  EXPECT_TRUE(names_in(cache()).empty());

  // A file of its own: the description of the unchanged video is remembered.
  const std::string webm = m_dir.file("in.webm");
  write_file(webm, "source bytes");
  probe_text(kWebmDescription);
  set("FAKE_FFMPEG_ENCODERS", "");
  set("FAKE_FFMPEG_FAIL_IF", "libx264");
  EXPECT_EQ(prepare({{"video_path", webm}}).value, failed);
  EXPECT_EQ(transcode_calls().size(), 2u);
  EXPECT_TRUE(names_in(cache()).empty());
}

TEST_F(FakeFfmpeg, ProgressEventsFollowTheOutputTime) {
  probe_text(kMkvDescription);
  std::string lines;
  for (int s = 1; s <= 10; ++s) lines += "frame=" + std::to_string(s * 25) + "\nout_time_us=" + std::to_string(s * 1000000) + "\n";
  lines += "out_time_us=N/A\nprogress=end\n";
  progress_lines(lines, "0.15");
  ASSERT_TRUE(prepare().ok);
  const auto events = m_host.events();
  ASSERT_FALSE(events.empty());
  double last = 0;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "transcode-progress");
    EXPECT_EQ(payload["kind"], "remux");
    const double percent = payload["percent"].get<double>();
    EXPECT_GT(percent, 0);
    EXPECT_LE(percent, 100);
    EXPECT_GE(percent, last);
    EXPECT_GE(payload["remainingSecs"].get<double>(), 0);
    last = percent;
  }
}

TEST_F(FakeFfmpeg, NoProgressEventsWithoutADuration) {
  probe_text("Input #0, avi, from 'x':\n  Duration: N/A, start: 0.000000, bitrate: N/A\n"
             "  Stream #0:0: Video: mpeg4, yuv420p, 320x240, 25 fps\n");
  progress_lines("out_time_us=1000000\nout_time_us=2000000\nout_time_us=3000000\n", "0.3");
  ASSERT_TRUE(prepare().ok);
  EXPECT_TRUE(m_host.events().empty());
  EXPECT_EQ(transcode_calls().at(0).at(6), "libx264");
}

// A progress line that is not UTF-8 once made the reader stop; ffmpeg then filled the pipe and
// waited for ever.
TEST_F(FakeFfmpeg, ProgressReaderDrainsPastAGarbledLine) {
  probe_text(kMkvDescription);
  std::string lines = "out_time_us=\xff\xfe\n";
  for (int i = 0; i < 6000; ++i) lines += "out_time_ms=" + std::to_string(i) + " and some padding text\n";
  progress_lines(lines);
  const Reply r = prepare();
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(read_file_or_empty(r.value.get<std::string>()), "MP4DATA");
}

TEST_F(FakeFfmpeg, CancelStopsTheRunningTranscodeAndLeavesNothing) {
  probe_text(kWebmDescription);
  set("FAKE_FFMPEG_ENCODERS", "h264_nvenc");
  std::string lines;
  for (int i = 1; i <= 600; ++i) lines += "out_time_us=" + std::to_string(i * 10000) + "\n";
  progress_lines(lines, "0.05");
  // A cancel with nothing running changes nothing for the next preparation.
  EXPECT_EQ(call(m_app, "cancel_transcode").value, nullptr);
  auto pending = std::async(std::launch::async, [&] { return prepare(); });
  ASSERT_TRUE(wait_until([&] { return !m_host.events().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(call(m_app, "cancel_transcode").value, nullptr);
  const Reply r = pending.get();
  EXPECT_EQ(r.value, (json{{"code", "VIDEO.CANCELLED"}, {"detail", "用户中止转码"}}));
  // No software attempt after a cancel, and nothing under any name in the cache.
  EXPECT_EQ(transcode_calls().size(), 1u);
  EXPECT_TRUE(names_in(cache()).empty());

  // The next preparation starts afresh instead of reusing what the cancelled run wrote.
  unsetenv("FAKE_FFMPEG_PROGRESS");
  const Reply next = prepare();
  ASSERT_TRUE(next.ok) << next.value;
  EXPECT_EQ(transcode_calls().size(), 2u);
}

// The fault: a preparation that started cleared the one process-wide cancel flag, so a cancel
// sent for the transcode already running was lost.
TEST_F(FakeFfmpeg, CancelStopsTheRunningTranscodeEvenWhenAnotherPreparationStarts) {
  probe_text(kHevcMp4Description);
  std::string lines;
  for (int i = 1; i <= 600; ++i) lines += "out_time_us=" + std::to_string(i * 10000) + "\n";
  progress_lines(lines, "0.05");
  auto running = std::async(std::launch::async, [&] { return prepare(); });
  ASSERT_TRUE(wait_until([&] { return transcode_calls().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(call(m_app, "cancel_transcode").value, nullptr);
  // A preparation after the cancel (a web view that plays HEVC takes the file as it is) is
  // not cancelled, and does not undo the cancel of the running one.
  const Reply later = prepare({{"webview_hevc", true}});
  EXPECT_EQ(later.value, m_video);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(running.get().value, (json{{"code", "VIDEO.CANCELLED"}, {"detail", "用户中止转码"}}));
}

// The fault: a stalled ffmpeg held the command thread for ever, and every other command with it.
TEST_F(FakeFfmpeg, StalledRunsAreKilledAtTheirDeadlineWhileOtherCommandsAnswer) {
  set("FAKE_FFMPEG_HANG", "1");
  struct DeadlineGuard {
    std::chrono::milliseconds old = video::ffmpeg_run_deadline();
    ~DeadlineGuard() { video::set_ffmpeg_run_deadline(old); }
  } restore;
  video::set_ffmpeg_run_deadline(std::chrono::seconds(5));
  const std::string ff = fake_ffmpeg();
  const std::vector<std::pair<std::string, json>> cases = {
      {"video_meta", {{"path", m_video}, {"ffmpeg_path", ff}}},
      {"probe_playback", {{"video_path", m_video}, {"ffmpeg_path", ff}}},
      {"video_frame", {{"video_path", m_video}, {"time_secs", 1}, {"out_path", m_dir.file("f.png")}, {"ffmpeg_path", ff}}},
      {"video_frame_b64", {{"video_path", m_video}, {"time_secs", 1}, {"ffmpeg_path", ff}}},
      {"video_frame_path", {{"video_path", m_video}, {"time_secs", 1}, {"ffmpeg_path", ff}}},
  };
  std::vector<std::future<Reply>> pending;
  for (const auto& [cmd, args] : cases) {
    pending.push_back(std::async(std::launch::async, [this, cmd, args] { return call(m_app, cmd, args); }));
  }
  ASSERT_TRUE(wait_until([&] { return calls().size() == cases.size(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(call(m_app, "app_ready").ok);
  for (auto& p : pending) EXPECT_NE(p.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  const std::map<std::string, std::string> codes = {{"video_meta", "VIDEO.PROBE_FAILED"},
                                                    {"probe_playback", "VIDEO.PROBE_FAILED"},
                                                    {"video_frame", "VIDEO.FRAME_FAILED"},
                                                    {"video_frame_b64", "VIDEO.FRAME_FAILED"},
                                                    {"video_frame_path", "VIDEO.FRAME_FAILED"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(pending[i].wait_for(std::chrono::seconds(30)), std::future_status::ready) << cases[i].first;
    const Reply r = pending[i].get();
    EXPECT_EQ(r.value, (json{{"code", codes.at(cases[i].first)},
                             {"detail", "ffmpeg 运行超时（超过 5 秒），已终止"},
                             {"params", {{"path", m_video}}}}))
        << cases[i].first;
  }
}

TEST_F(FakeFfmpeg, PreparationErrors) {
  EXPECT_EQ(prepare({{"video_path", m_dir.file("gone.mkv")}}).value,
            (json{{"code", "VIDEO.NOT_FOUND"}, {"detail", "视频文件不存在: " + m_dir.file("gone.mkv")},
                  {"params", {{"path", m_dir.file("gone.mkv")}}}}));
  write_file(m_dir.file("blocker"), "");
  const Reply r = prepare({{"cache_dir", m_dir.file("blocker/转码")}});
  EXPECT_EQ(r.value["code"], "VIDEO.CACHE_DIR_FAILED");
  EXPECT_EQ(r.value["params"], (json{{"path", m_dir.file("blocker/转码")}}));
  EXPECT_TRUE(calls().empty());
  // Without a cache folder the copies go to the temporary play folder.
  probe_text(kMkvDescription);
  const Reply tmp = prepare({{"cache_dir", "  "}});
  ASSERT_TRUE(tmp.ok) << tmp.value;
  EXPECT_EQ(std::filesystem::path(tmp.value.get<std::string>()).parent_path().filename(), "still-maker-play");
}

TEST_F(FakeFfmpeg, CacheCommandsFindAndRemoveTheCopiesOfASource) {
  struct stat st{};
  stat(m_video.c_str(), &st);
  const std::string key = "in-12-" + std::to_string(st.st_mtim.tv_sec);
  const json args = {{"cache_dir", cache()}, {"video_path", m_video}};
  std::filesystem::create_directories(cache());
  EXPECT_EQ(call(m_app, "find_transcode_cache", args).value, nullptr);
  for (const std::string& name : std::vector<std::string>{key + "-v11.mp4", key + "-v10.mp4", "other-12-1-v12.mp4", key + "-v12.MP4", key + ".mp4.part"}) {
    write_file(cache() + "/" + name, "x");
  }
  const Reply older = call(m_app, "find_transcode_cache", args);
  EXPECT_TRUE(older.value == cache() + "/" + key + "-v11.mp4" || older.value == cache() + "/" + key + "-v10.mp4") << older.value;
  write_file(cache() + "/" + key + "-v12.mp4", "x");
  write_file(cache() + "/" + key + "0-longer-stem-v11.mp4", "x");  // shares the whole key: matched too
  std::filesystem::create_directories(cache() + "/" + key + "-folder.mp4");
  EXPECT_EQ(call(m_app, "find_transcode_cache", args).value, cache() + "/" + key + "-v12.mp4");
  EXPECT_EQ(call(m_app, "remove_transcode_caches", args).value, 4);
  EXPECT_EQ(names_in(cache()), (std::vector<std::string>{key + "-folder.mp4", key + "-v12.MP4", key + ".mp4.part",
                                                         "other-12-1-v12.mp4"}));
  std::filesystem::remove(cache() + "/" + key + "-folder.mp4");
  EXPECT_EQ(call(m_app, "find_transcode_cache", args).value, nullptr);

  write_file(cache() + "/" + key + "-v12.mp4", "x");
  const json gone = {{"cache_dir", cache()}, {"video_path", m_dir.file("gone.mkv")}};
  EXPECT_EQ(call(m_app, "find_transcode_cache", gone).value, nullptr);
  EXPECT_EQ(call(m_app, "remove_transcode_caches", gone).value, 0);
  const json no_dir = {{"cache_dir", m_dir.file("none")}, {"video_path", m_video}};
  EXPECT_EQ(call(m_app, "find_transcode_cache", no_dir).value, nullptr);
  EXPECT_EQ(call(m_app, "remove_transcode_caches", no_dir).value, 0);
  EXPECT_EQ(call(m_app, "transcode_default_preset").value, "medium");
}

}  // namespace
}  // namespace qm::test
