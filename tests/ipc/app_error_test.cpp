#include "lib/app_error.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(AppError, WireFormLeavesOutNullParams) {
  EXPECT_EQ(app_error_to_json(app_error_new("DB.TIMEOUT", "")).dump(), R"({"code":"DB.TIMEOUT","detail":""})");
  EXPECT_EQ(app_error_to_json(app_error_with_params("FILE.NOT_FOUND", "x", "path", "/a")).dump(),
            R"({"code":"FILE.NOT_FOUND","detail":"x","params":{"path":"/a"}})");
}

struct TaggedCase {
  const char* text;
  const char* code;
  const char* detail;
};

class TaggedSplit : public ::testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedSplit, SplitsOnlyTaggedAreasAtTheFirstBar) {
  const auto& c = GetParam();
  const AppError e = app_error_from_tagged(c.text);
  EXPECT_EQ(e.code, c.code);
  EXPECT_EQ(e.detail, c.detail);
  EXPECT_TRUE(e.params.is_null());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaggedSplit,
    ::testing::Values(TaggedCase{"TAG.NAME_EMPTY|标签短名不能为空", "TAG.NAME_EMPTY", "标签短名不能为空"},
                      TaggedCase{"TAG.X|a|b", "TAG.X", "a|b"}, TaggedCase{"TAG.X|", "TAG.X", ""},
                      TaggedCase{"SHOT.NOT_FOUND|gone", "SHOT.NOT_FOUND", "gone"},
                      TaggedCase{"NOTE.NOT_FOUND|备注不存在", "NOTE.NOT_FOUND", "备注不存在"},
                      TaggedCase{"ANNOTATION.TOO_LARGE|big", "ANNOTATION.TOO_LARGE", "big"},
                      TaggedCase{"no bar here", "DB.SAVE_FAILED", "no bar here"},
                      TaggedCase{"TAG|x", "DB.SAVE_FAILED", "TAG|x"},
                      TaggedCase{"tag.NAME_EMPTY|x", "DB.SAVE_FAILED", "tag.NAME_EMPTY|x"},
                      TaggedCase{"XTAG.A|x", "DB.SAVE_FAILED", "XTAG.A|x"},
                      TaggedCase{"near \"|\": syntax error", "DB.SAVE_FAILED", "near \"|\": syntax error"}));

TEST(AppError, DebugFormQuotesAndEscapes) {
  AppError e = app_error_with_params("DIAG.WRITE_FAILED", "拒绝\n\"x\"\t\\", "path", "/a\"b");
  EXPECT_EQ(app_error_debug(e),
            "AppError { code: \"DIAG.WRITE_FAILED\", params: Object {\"path\": String(\"/a\\\"b\")}, "
            "detail: \"拒绝\\n\\\"x\\\"\\t\\\\\" }");
  EXPECT_EQ(app_error_debug(app_error_new("A.B", std::string("\x01", 1))),
            "AppError { code: \"A.B\", params: Null, detail: \"\\u{1}\" }");
}

TEST(NowMs, ClockRule) {
  EXPECT_EQ(unix_ms_from(-1, 999'999'999), 0);
  EXPECT_EQ(unix_ms_from(0, 999'999), 0);
  EXPECT_EQ(unix_ms_from(0, 1'000'000), 1);
  EXPECT_EQ(unix_ms_from(1, 500'000'000), 1500);
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace qm
