/*
 * Pins the two texts an error is turned into, JSON and a debug form, and the rule that makes
 * milliseconds out of seconds and nanoseconds. The expected strings are compared whole, so a
 * change in member order or spacing fails here.
 */
#include "lib/app_error.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(AppError, WireFormLeavesOutNullParams) {
  EXPECT_EQ(app_error_to_json(app_error_new("DB.TIMEOUT", "")).dump(), R"({"code":"DB.TIMEOUT","detail":""})");
  EXPECT_EQ(app_error_to_json(app_error_with_params("FILE.NOT_FOUND", "x", "path", "/a")).dump(),
            R"({"code":"FILE.NOT_FOUND","detail":"x","params":{"path":"/a"}})");
}

TEST(AppError, DebugFormQuotesAndEscapes) {
  AppError e = app_error_with_params("DIAG.WRITE_FAILED", "拒绝\n\"x\"\t\\", "path", "/a\"b");
  EXPECT_EQ(app_error_debug(e),
            "AppError { code: \"DIAG.WRITE_FAILED\", params: Object {\"path\": String(\"/a\\\"b\")}, "
            "detail: \"拒绝\\n\\\"x\\\"\\t\\\\\" }");
  EXPECT_EQ(app_error_debug(app_error_new("A.B", std::string("\x01", 1))),
            "AppError { code: \"A.B\", params: Null, detail: \"\\u{1}\" }");
}

TEST(NowMs, ClockRule) {
  // One nanosecond short of the epoch still gives 0, not a negative time.
  EXPECT_EQ(unix_ms_from(-1, 999'999'999), 0);
  // Nanoseconds are cut, not rounded.
  EXPECT_EQ(unix_ms_from(0, 999'999), 0);
  EXPECT_EQ(unix_ms_from(0, 1'000'000), 1);
  EXPECT_EQ(unix_ms_from(1, 500'000'000), 1500);
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace qm
