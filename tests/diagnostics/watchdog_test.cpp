/*
 * Runs the start-up check by hand, with no timer, and looks at what it leaves behind. A page that
 * reported its start leaves no trace; otherwise the check writes a log line and shows one message
 * box, and falls back to a report in the temporary folder when the log cannot be written. The
 * cutting of an overlong log is tested directly at the end.
 */
#include "diagnostics/watchdog.h"

#include <gtest/gtest.h>

#include "diagnostics/diag_log.h"
#include "platform/dirs.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

// Keeps the message boxes as text, so no window is needed and the tests can count them.
class RecordingHost : public NullHost {
 public:
  void show_message(const std::string& title, const std::string& text) override {
    titles.push_back(title);
    texts.push_back(text);
  }
  std::vector<std::string> titles, texts;
};

TEST(BootWatchdog, QuietOnceThePageReportedItsStart) {
  test::IsolatedHome home;
  RecordingHost host;
  App app(host);
  EXPECT_TRUE(test::call(app, "app_ready").ok);
  // A second report, as after a reload, must be accepted too.
  EXPECT_TRUE(test::call(app, "app_ready").ok);
  boot_watchdog_check(app);
  EXPECT_TRUE(host.titles.empty());
  EXPECT_EQ(test::read_file_or_empty(diagnostics_log_path()), "");
}

TEST(BootWatchdog, LogsAndShowsTheBoxWhenThePageNeverStarted) {
  test::IsolatedHome home;
  RecordingHost host;
  App app(host);
  boot_watchdog_check(app);
  const std::string log = test::read_file_or_empty(diagnostics_log_path());
  // The frame is "[", 13 digits and "] ", 16 bytes in all.
  ASSERT_EQ(log.size(), 1 + 13 + 2 + std::string("BOOT_WEBVIEW_TIMEOUT \n").size()) << log;
  EXPECT_TRUE(log.ends_with("] BOOT_WEBVIEW_TIMEOUT \n"));
  ASSERT_EQ(host.titles, std::vector<std::string>{"Stillmaker · 启动诊断"});
  EXPECT_EQ(host.texts[0], "应用启动异常（窗口白屏）。\n诊断信息已记录到：\n" + diagnostics_log_path() +
                               "\n\n请将诊断文件发给支持人员，帮助定位问题。");
}

TEST(BootWatchdog, WritesTheFallbackReportWhenTheLogCannotBeWritten) {
  test::IsolatedHome home;
  test::write_file(home.root() + "/blocker", "a file where the data folder would go");
  test::EnvGuard data("XDG_DATA_HOME", home.root() + "/blocker");
  RecordingHost host;
  App app(host);
  boot_watchdog_check(app);
  const std::string dir = home.root() + "/blocker/com.stillmaker.tool.v2";
  EXPECT_EQ(test::read_file_or_empty(*private_temp_dir() + "/nubix-boot-error.log"),
            "data_dir=" + dir + "\nlog=" + dir + "/diagnostics.log\nerr=AppError { code: \"DIR.CREATE_FAILED\", "
            "params: Object {\"path\": String(\"" + dir + "\")}, detail: \"Not a directory (os error 20)\" }\n");
  // The box is shown even though the log failed.
  EXPECT_EQ(host.titles.size(), 1u);
}

TEST(DiagnosticsLog, CutKeepsTheLastPartFromACharacterBoundary) {
  std::string under(kDiagLogLimit, 'a');
  EXPECT_EQ(cut_diag_log(under).size(), kDiagLogLimit);
  // The byte where the kept part would start is the middle of a three-byte character.
  std::string text = std::string(kDiagLogLimit - kDiagLogKeep + 1, 'b') + "证" + std::string(kDiagLogKeep - 2, 'c');
  // The text is kDiagLogLimit + 2 bytes long, so the cut falls on the character's second byte and
  // the two bytes left of it are dropped.
  ASSERT_GT(text.size(), kDiagLogLimit);
  const std::string kept = cut_diag_log(text);
  EXPECT_EQ(kept, std::string(kDiagLogKeep - 2, 'c'));
}

}  // namespace
}  // namespace qm
