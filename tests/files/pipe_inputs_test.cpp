// Inputs that are pipes. The fault: read_image of a FIFO blocked the command thread in open(2)
// until a writer came, so app_ready and every other synchronous command stopped answering;
// the DOCX readers did the same, and merge_docx, probe_playback and the frame grabs (ffmpeg
// opening the pipe) held their jobs. Every reader now refuses what is not a regular file
// before it reads, and ffmpeg and the database library are never handed a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testkit/testkit.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

struct PipeCase {
  const char* cmd;
  json args;           // "PIPE" stands for the pipe, "OUT" for a fresh path in the work folder
  const char* code;    // the refusal's code; empty: an answer is expected
  json answer = nullptr;
};

json fill(const json& v, const std::string& pipe, const std::string& out) {
  if (v == "PIPE") return pipe;
  if (v == "OUT") return out;
  if (!v.is_structured()) return v;
  json copy = v;
  for (auto& item : copy) item = fill(item, pipe, out);
  return copy;
}

class PipeInputs : public ::testing::TestWithParam<PipeCase> {
 protected:
  test::IsolatedHome home;
  test::TempDir dir;
  NullHost host;
  App app{host};
  const std::string pipe = dir.file("input.png");

  void SetUp() override {
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("case/_database"));
    ASSERT_EQ(mkfifo(dir.file("case/_database/case.db").c_str(), 0600), 0);
  }
  // A reader that did block (the fault back again) is let go, so the test can end.
  void TearDown() override {
    for (const auto& p : {pipe, dir.file("case/_database/case.db")}) {
      const int w = open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) close(w);
    }
  }
};

TEST_P(PipeInputs, AreRefusedAtOnceAndTheCommandThreadKeepsAnswering) {
  const PipeCase& c = GetParam();
  auto answer = test::send(app, c.cmd, fill(c.args, pipe, dir.file("out/o.docx")));
  // While that call is out, the synchronous commands are answered.
  EXPECT_TRUE(test::call(app, "app_ready", json::object(), "main", 20s).ok);
  EXPECT_TRUE(test::call(app, "is_file", {{"path", pipe}}, "main", 20s).ok);
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << c.cmd << " waits on the pipe";
  const Reply r = answer.get();
  if (std::string(c.code).empty()) {
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, c.answer);
  } else {
    ASSERT_FALSE(r.ok) << r.value;
    EXPECT_EQ(r.value.is_object() ? r.value["code"] : r.value, std::string(c.code)) << r.value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryReader, PipeInputs,
    ::testing::Values(
        PipeCase{"read_image", {{"path", "PIPE"}}, "FILE.READ_FAILED"},
        PipeCase{"inspect_docx", {{"path", "PIPE"}}, "DOCX.OPEN_FAILED"},
        PipeCase{"extract_docx_images", {{"path", "PIPE"}}, "DOCX.OPEN_FAILED"},
        PipeCase{"extract_docx_images_named", {{"path", "PIPE"}}, "DOCX.OPEN_FAILED"},
        PipeCase{"extract_docx_images_to", {{"path", "PIPE"}, {"out_dir", "OUT"}}, "DOCX.OPEN_FAILED"},
        PipeCase{"merge_docx",
                 {{"paths", {"PIPE", "PIPE"}}, {"out_path", "OUT"}, {"use_first_header", false}, {"restart_page_num", false}},
                 "UNKNOWN"},
        PipeCase{"rebuild_docx", {{"path", "PIPE"}, {"out_path", "OUT"}, {"start_page", 1}}, "DOCX.OPEN_FAILED"},
        PipeCase{"compress_docx",
                 {{"path", "PIPE"}, {"out_path", "OUT"}, {"format", "jpeg"}, {"quality", 80}, {"resolution_pct", 100}},
                 "DOCX.OPEN_FAILED"},
        PipeCase{"compress_image",
                 {{"path", "PIPE"}, {"format", "jpeg"}, {"quality", 80}, {"max_width", 100}, {"out_dir", "OUT"}},
                 "COMPRESS.READ_FAILED"},
        PipeCase{"compare_images", {{"a", "PIPE"}, {"b", "PIPE"}}, "DEDUP.DECODE_FAILED"},
        PipeCase{"hash_video", {{"path", "PIPE"}}, "VIDEO.HASH_FAILED"},
        PipeCase{"copy_file_to_dir", {{"src", "PIPE"}, {"dir", "OUT"}}, "FILE.NOT_FOUND"},
        PipeCase{"save_screenshot", {{"dir", "OUT"}, {"name", "a.png"}, {"src_path", "PIPE"}}, "FILE.WRITE_FAILED"},
        // ffmpeg (the one the program finds itself) is not started on a pipe. The playback
        // probe never fails on an unreadable video: it answers that the video must be transcoded.
        PipeCase{"probe_playback", {{"video_path", "PIPE"}}, "", {{"kind", "transcode"}}},
        PipeCase{"video_meta", {{"path", "PIPE"}}, "VIDEO.NOT_FOUND"},
        PipeCase{"video_frame", {{"video_path", "PIPE"}, {"time_secs", 1}, {"out_path", "OUT"}}, "VIDEO.FRAME_FAILED"},
        PipeCase{"video_frame_b64", {{"video_path", "PIPE"}, {"time_secs", 1}}, "VIDEO.FRAME_FAILED"},
        PipeCase{"video_frame_path", {{"video_path", "PIPE"}, {"time_secs", 1}}, "VIDEO.FRAME_FAILED"},
        PipeCase{"prepare_video_playback", {{"video_path", "PIPE"}}, "VIDEO.NOT_FOUND"}),
    [](const auto& info) { return std::string(info.param.cmd); });

// A pipe where a case keeps its database: the library listing and the case checks answer.
TEST_F(PipeInputs, CaseDatabaseThatIsAPipe) {
  auto scan = test::send(app, "case_scan", {{"root", dir.path()}});
  auto check = test::send(app, "case_validate", {{"case_dir", dir.file("case")}});
  EXPECT_TRUE(test::call(app, "app_ready", json::object(), "main", 20s).ok);
  ASSERT_EQ(scan.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(check.wait_for(20s), std::future_status::ready);
  const Reply listed = scan.get();
  ASSERT_TRUE(listed.ok) << listed.value;
  const Reply validated = check.get();
  ASSERT_FALSE(validated.ok);
  EXPECT_EQ(validated.value["code"], "DB.OPEN_FAILED") << validated.value;
  EXPECT_TRUE(validated.value["detail"].get<std::string>().ends_with("not a regular file")) << validated.value;
}

}  // namespace
}  // namespace qm
