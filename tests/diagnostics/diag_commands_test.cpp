// The diagnostics log and consent files, the machine facts and the developer commands.
#include "diagnostics/diag_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "diagnostics/diag_log.h"
#include "diagnostics/system_info.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Members are built in the order they are declared, so the isolated home is in place before the
// App exists and is taken down after it. Keep m_home first, and m_host before m_app, which is
// built from it.
class DiagFiles : public ::testing::Test {
 protected:
  test::IsolatedHome m_home;
  NullHost m_host;
  App m_app{m_host};
};

// "[" 13 digits "] X " detail "\n": 19 bytes around the detail.
constexpr size_t kLineFrame = 19;

TEST_F(DiagFiles, FirstReportCreatesTheFolderAndOneLine) {
  ASSERT_FALSE(fs::exists(diagnostics_dir()));
  // With no detail given, the line still has the space after the code, so it ends in
  // "UI_RENDER_ERROR " and a line feed.
  EXPECT_EQ(test::call(m_app, "diag_report", {{"code", "UI_RENDER_ERROR"}}).value, nullptr);
  const std::string log = test::read_file_or_empty(diagnostics_log_path());
  EXPECT_TRUE(log.starts_with("[")) << log;
  EXPECT_TRUE(log.ends_with("] UI_RENDER_ERROR \n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // A line feed inside the detail is written as it stands, so one report can fill two lines of the
  // log. A null detail, below, reads the same as a missing one.
  EXPECT_TRUE(test::call(m_app, "diag_report", {{"code", "A"}, {"detail", "two\nlines"}}).ok);
  EXPECT_TRUE(test::read_file_or_empty(diagnostics_log_path()).ends_with("] A two\nlines\n"));
  EXPECT_TRUE(test::call(m_app, "diag_report", {{"code", "B"}, {"detail", nullptr}}).ok);
  EXPECT_TRUE(test::read_file_or_empty(diagnostics_log_path()).ends_with("] B \n"));
}

TEST_F(DiagFiles, LogIsCutOnlyOncePastTheLimit) {
  const std::string old(262'100, 'o');
  test::write_file(diagnostics_log_path(), old);
  // The frame takes 19 bytes and the detail 21, so the line is 40 bytes long and the file grows
  // from 262,100 to 262,140, still uncut.
  ASSERT_TRUE(test::call(m_app, "diag_report", {{"code", "X"}, {"detail", std::string(40 - kLineFrame, 'd')}}).ok);
  EXPECT_EQ(fs::file_size(diagnostics_log_path()), 262'140u);

  test::write_file(diagnostics_log_path(), old);
  // Ten bytes more make 262,150, past the limit. The old text is plain ASCII, so no character
  // boundary moves the cut and exactly kDiagLogKeep bytes stay, the new line last among them.
  ASSERT_TRUE(test::call(m_app, "diag_report", {{"code", "X"}, {"detail", std::string(50 - kLineFrame, 'd')}}).ok);
  const std::string log = test::read_file_or_empty(diagnostics_log_path());
  EXPECT_EQ(log.size(), kDiagLogKeep);
  EXPECT_TRUE(log.ends_with(std::string(50 - kLineFrame, 'd') + "\n"));
}

TEST_F(DiagFiles, CutStartsAfterACharacterItWouldSplit) {
  // The 131,072nd byte from the end is the second byte of a three-byte character.
  const std::string detail(100, 'd');
  // The line is 119 bytes. Tail and line together are kDiagLogKeep - 2 bytes, so the three bytes
  // of the character before them are numbers keep - 1, keep and keep + 1 from the end. A cut at
  // keep lands on the middle one and has to move forward two bytes, which gives the size expected
  // below.
  const size_t line = kLineFrame + detail.size();
  const std::string tail(kDiagLogKeep - 2 - line, 't');
  test::write_file(diagnostics_log_path(), std::string(200'000, 'h') + "证" + tail);
  ASSERT_TRUE(test::call(m_app, "diag_report", {{"code", "X"}, {"detail", detail}}).ok);
  const std::string log = test::read_file_or_empty(diagnostics_log_path());
  EXPECT_EQ(log.size(), kDiagLogKeep - 2);
  EXPECT_TRUE(log.starts_with("ttt"));
}

// The byte 0xFF cannot occur in UTF-8. Such a log is dropped whole instead of being repaired, so
// the new report is the one line left.
TEST_F(DiagFiles, LogThatIsNotUtf8IsReplacedByTheNewLine) {
  test::write_file(diagnostics_log_path(), "old\xFF\xFE line\n");
  ASSERT_TRUE(test::call(m_app, "diag_report", {{"code", "C"}}).ok);
  const std::string log = test::read_file_or_empty(diagnostics_log_path());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_TRUE(log.ends_with("] C \n"));
}

// Eight threads of 25 reports make 200 lines. No detail holds a line feed, so counting line feeds
// counts reports, and at 22 bytes a line at most the file stays far too small to be cut.
TEST_F(DiagFiles, ConcurrentWritersLoseNoLine) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      // A failed ASSERT inside the lambda returns from the lambda alone: it ends that writer's
      // loop, and the count below then falls short too.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(write_diagnostic("W" + std::to_string(t), std::to_string(i)));
    });
  }
  // The threads must be joined before the log is read, and before the vector is destroyed, since
  // destroying a joinable std::thread ends the process.
  for (auto& w : writers) w.join();
  const std::string log = test::read_file_or_empty(diagnostics_log_path());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 200);
}

TEST_F(DiagFiles, FailedRewriteKeepsTheOldLogAndConsent) {
  test::write_file(diagnostics_log_path(), std::string(4096, 'o'));
  ASSERT_TRUE(test::call(m_app, "diag_consent_set", {{"consented", true}}).ok);
  const std::string consent = test::read_file_or_empty(diagnostics_json_path());
  {
    // The old log already has 4096 bytes, so a file holding it and the new line cannot fit in
    // 1024. The write has to fail without touching what was there.
    test::FileSizeLimit limit(1024);
    const Reply r = test::call(m_app, "diag_report", {{"code", "X"}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value["code"], "DIAG.WRITE_FAILED");
    EXPECT_EQ(r.value["params"]["path"], diagnostics_log_path());
  }
  EXPECT_EQ(test::read_file_or_empty(diagnostics_log_path()), std::string(4096, 'o'));
  {
    // At a limit of zero even the short consent record cannot be written. This error names no
    // path, while the log's error above does.
    test::FileSizeLimit limit(0);
    const Reply r = test::call(m_app, "diag_consent_set", {{"consented", false}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value["code"], "DIAG.WRITE_FAILED");
    EXPECT_FALSE(r.value.contains("params"));
  }
  EXPECT_EQ(test::read_file_or_empty(diagnostics_json_path()), consent);
  // A default-made directory_iterator is the end iterator, so this says that the folder is not
  // empty.
  EXPECT_EQ(fs::directory_iterator(diagnostics_dir()) == fs::directory_iterator(), false);
  // The two entries are the log and the consent file; a partial file left behind by a failed write
  // would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(diagnostics_dir()), fs::directory_iterator()), 2);
}

// A plain file stands where the data folder's parent should be, so creating the folder fails with
// ENOTDIR, which is error 20 on Linux. Both commands must report that same error with the path of
// the folder, not of the file they meant to write.
TEST_F(DiagFiles, FolderThatCannotBeMadeFailsEveryWriter) {
  test::write_file(m_home.root() + "/blocker", "x");
  test::EnvGuard data("XDG_DATA_HOME", m_home.root() + "/blocker");
  for (const auto& [cmd, args] : {std::pair<const char*, json>{"diag_report", {{"code", "X"}}},
                                  std::pair<const char*, json>{"diag_consent_set", {{"consented", true}}}}) {
    const Reply r = test::call(m_app, cmd, args);
    ASSERT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.value["code"], "DIR.CREATE_FAILED");
    EXPECT_EQ(r.value["params"]["path"], m_home.root() + "/blocker/com.stillmaker.tool.v2");
    EXPECT_EQ(r.value["detail"], "Not a directory (os error 20)");
  }
}

// A null file and an empty one are different cases: the first leaves the disk untouched, the
// second writes a file of zero bytes.
struct ConsentCase {
  const char* file;  // nullptr: no file
  json want;
};

// DiagFiles already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ConsentRead : public DiagFiles, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(ConsentRead, OnlyABooleanConsentCounts) {
  if (GetParam().file) test::write_file(diagnostics_json_path(), GetParam().file);
  EXPECT_EQ(test::call(m_app, "diag_consent_get").value, GetParam().want);
}

// A stored false must come back as false and not as null, which stands for no usable answer.
// Neither the time nor unknown keys matter: the last case has no updated_ms and an extra key, and
// still counts.
INSTANTIATE_TEST_SUITE_P(Cases, ConsentRead,
                         ::testing::Values(ConsentCase{nullptr, nullptr}, ConsentCase{"", nullptr},
                                           ConsentCase{R"({"consent":"yes"})", nullptr}, ConsentCase{"[true]", nullptr},
                                           ConsentCase{"{not json", nullptr},
                                           ConsentCase{R"({"updated_ms":5})", nullptr},
                                           ConsentCase{R"({"consent":false,"updated_ms":5})", false},
                                           ConsentCase{R"({"other":1,"consent":true})", true}));

TEST_F(DiagFiles, ConsentIsRewrittenWholeWithTheNewAnswer) {
  test::write_file(diagnostics_json_path(), R"({"consent":true,"updated_ms":5,"extra":1})");
  // Taken before the call, so the new time cannot be smaller; the old value 5 would fail the check
  // below.
  const int64_t before = now_ms();
  ASSERT_TRUE(test::call(m_app, "diag_consent_set", {{"consented", false}}).ok);
  const std::string text = test::read_file_or_empty(diagnostics_json_path());
  ASSERT_TRUE(text.starts_with(R"({"consent":false,"updated_ms":)")) << text;
  const json doc = json::parse(text);
  // Two keys are left, so "extra" was not carried over from the old file.
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_GE(doc["updated_ms"].get<int64_t>(), before);
  EXPECT_EQ(test::call(m_app, "diag_consent_get").value, false);
}

TEST(DeveloperCommands, LogTimingRoundsToWholeMilliseconds) {
  NullHost host;
  App app(host);
  const std::pair<double, const char*> cases[] = {{1234.6, "[timing] first-paint: 1235ms\n"},
                                                  {0.4, "[timing] first-paint: 0ms\n"},
                                                  {12, "[timing] first-paint: 12ms\n"}};
  // Standard error is captured anew for each case, because the text is handed over once and
  // googletest allows one capture at a time.
  for (const auto& [ms, line] : cases) {
    ::testing::internal::CaptureStderr();
    const Reply r = test::call(app, "log_timing", {{"label", "first-paint"}, {"ms", ms}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(r.value, nullptr);
  }
  // A missing number and a number sent as a string are both refused before anything is printed.
  // The error here is a plain string, not an object with a code.
  for (const json& args : {json{{"label", "x"}}, json{{"label", "x"}, {"ms", "12"}}}) {
    ::testing::internal::CaptureStderr();
    const Reply r = test::call(app, "log_timing", args);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.value.get<std::string>().starts_with("invalid args `ms` for command `log_timing`")) << r.value;
  }
}

TEST(DeveloperCommands, DevtoolsAndDevLogAnswerNullFromEitherWindow) {
  NullHost host;
  App app(host);
  for (const char* window : {"main", "viewer"}) {
    EXPECT_EQ(test::call(app, "open_devtools", json::object(), window).value, nullptr);
    EXPECT_EQ(test::call(app, "dev_log", {{"line", ""}}, window).value, nullptr);
  }
}

// Shifting right by 20 turns bytes into whole megabytes and rounds down: 1048575 is one byte short
// of a megabyte and gives 0.
TEST(SystemFacts, ParsesTheNumbersOfTheMemoryReport) {
  EXPECT_EQ(parse_u64_or_zero("17179869184") >> 20, 16384u);
  EXPECT_EQ(parse_u64_or_zero("1048575") >> 20, 0u);
  EXPECT_EQ(parse_u64_or_zero("+2097152") >> 20, 2u);
  // One leading plus is accepted, but a plus alone or two are not. The long number is 2^64, one
  // more than fits, and gives 0 instead of wrapping or stopping at the maximum.
  for (const char* zero : {"-2097152", "", "+", "12a", "18446744073709551616", "++1"}) {
    EXPECT_EQ(parse_u64_or_zero(zero), 0u) << zero;
  }
  EXPECT_EQ(parse_u64_or_zero("18446744073709551615"), UINT64_MAX);
  // The report counts in kB, so the value is divided by 1024 and rounded down: 16777216 gives
  // 16384, and 1023 gives 0. The line is found wherever it stands.
  EXPECT_EQ(mem_total_mb("MemTotal:       16777216 kB\nMemFree: 1 kB\n"), 16384u);
  EXPECT_EQ(mem_total_mb("MemFree: 1 kB\nMemTotal: 1023 kB\n"), 0u);
  EXPECT_EQ(mem_total_mb("MemTotal: lots\n"), 0u);
}

// The facts are read below a given root, so made-up files can stand in for the machine's.
// PRETTY_NAME wins over NAME, quotes and the trailing line end are stripped, and 16318480 / 1024
// is 15936 after rounding down.
TEST(SystemFacts, ReadsTheFactFiles) {
  test::TempDir root;
  test::write_file(root.file("etc/os-release"),
                   "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  test::write_file(root.file("sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon\r\n");
  test::write_file(root.file("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Example CPU @ 2.40GHz\nflags\t: fpu\n");
  test::write_file(root.file("proc/meminfo"), "MemTotal:       16318480 kB\n");
  const DiagEnv env = collect_system_info(root.path());
  // The keys in the record's own order.
  EXPECT_EQ(diag_env_json(env).dump(),
            R"j({"os":"Debian GNU/Linux 12 (bookworm)","arch":"x86_64","deviceModel":"ThinkPad X1 Carbon",)j"
            R"j("cpu":"Example CPU @ 2.40GHz","memoryMb":15936})j");
}

TEST(SystemFacts, MissingFilesGiveEmptyFactsAndTheSystemName) {
  test::TempDir root;
  const DiagEnv env = collect_system_info(root.path());
  EXPECT_EQ(env, (DiagEnv{"Linux", "x86_64", "", "", 0}));
  // With no etc/os-release the copy under usr/lib is read, and NAME serves when there is no
  // PRETTY_NAME. Single quotes are stripped as well.
  test::write_file(root.file("usr/lib/os-release"), "NAME='Plain OS'\n");
  EXPECT_EQ(collect_system_info(root.path()).os, "Plain OS");
}

TEST(SystemFacts, CommandAnswersTheSameFactsEveryTime) {
  NullHost host;
  App app(host);
  const Reply first = test::call(app, "diag_env");
  ASSERT_TRUE(first.ok);
  // The values depend on the machine running the test, so just the presence of the keys is
  // checked.
  for (const char* key : {"os", "arch", "deviceModel", "cpu", "memoryMb"})
    EXPECT_TRUE(first.value.contains(key)) << key;
  EXPECT_EQ(first.value["arch"], "x86_64");
  EXPECT_EQ(test::call(app, "diag_env").value, first.value);
}

TEST(SystemFacts, GatheringFallsBackWhenTheBlockingPoolIsGone) {
  NullHost host;
  App app(host);
  // With the pool shut down first, the command cannot hand its work over and must still answer
  // with the facts.
  app.runtime.shutdown_blocking();
  const Reply r = test::call(app, "diag_env");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["arch"], "x86_64");
}

}  // namespace
}  // namespace qm
