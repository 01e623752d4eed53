// The video and video-file records as the page sends them, and the paths derived from them.
#include <gtest/gtest.h>

#include "case_fixture.h"
#include "commands/db/case_codec.h"
#include "db/row_reader.h"

namespace qm::test {
namespace {

// Checks how video and file records are read from JSON and written back, how a video's path and
// the originals folder are chosen, and how JSON text from a column is parsed, all without opening
// a case. The two builders give acceptable records with some optional fields left out; a test
// changes one field and looks at the result or the exact error text.
json file_record() {
  return {{"id", 0},          {"videoId", "v"},      {"seqIndex", 0},     {"fileName", "a.mp4"},
          {"originFilepath", "/m/a.mp4"}, {"inCaseFileName", ""}, {"hash", ""}, {"creationTime", ""},
          {"location", ""},   {"embeddedLocation", ""}, {"codec", ""},    {"container", ""},
          {"suggestedProcessing", ""}, {"actualProcessing", ""}, {"transcodedPath", ""}, {"createdMs", 0}};
}

json video_record() {
  return {{"id", "v"}, {"projectId", "p"}, {"sortSeq", 0}, {"name", "n"}, {"meaning", ""}, {"aspectRatio", ""},
          {"resolution", ""}, {"position", 1.5}, {"done", false}, {"addedMs", 0}, {"files", json::array()}};
}

TEST(VideoRecords, ReadingFollowsTheFieldRules) {
  auto v = video_from_json(video_record());
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->kind, "video");  // a missing kind reads as a video
  EXPECT_EQ(to_json(*v)["files"], json::array());

  json null_kind = video_record();
  // Null is not the same as missing: a missing kind gets the default, a null one is refused.
  null_kind["kind"] = nullptr;
  EXPECT_EQ(video_from_json(null_kind).error(), "invalid type: null, expected a string");

  json with_files = video_record();
  json missing_size = file_record();
  json null_size = file_record();
  null_size["sizeBytes"] = nullptr;
  null_size["extra"] = "ignored";
  with_files["files"] = {missing_size, null_size};
  auto read = video_from_json(with_files);
  ASSERT_TRUE(read.has_value()) << read.error();
  // A file without a size and one with a null size plus an unknown key must come out identical.
  EXPECT_EQ(to_json(*read)["files"][0], to_json(read->files[1]));
  EXPECT_TRUE(to_json(*read)["files"][0]["sizeBytes"].is_null());

  json no_seq = file_record();
  no_seq.erase("seqIndex");
  EXPECT_EQ(video_file_from_json(no_seq).error(), "missing field `seqIndex`");
  no_seq["seqIndex"] = 1.5;
  EXPECT_EQ(video_file_from_json(no_seq).error(), "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(video_file_from_json(json::array({1, "v"})).error(),
            "invalid length 2, expected struct VideoFile with 25 elements");

  // In a patch null counts as not sent, so the width stays unset.
  auto patch = video_file_patch_from_json({{"hash", "ab"}, {"width", nullptr}});
  ASSERT_TRUE(patch.has_value());
  EXPECT_EQ(patch->hash, "ab");
  EXPECT_FALSE(patch->width.has_value());
}

TEST(VideoRecords, EffectiveVideoPathAndOriginalsFolder) {
  // A blank in-case name means there is no copy, even with copying on. With copying off, the name
  // is ignored.
  EXPECT_EQ(effective_video_path("/c", "/m/a.mp4", "   ", true), "/m/a.mp4");
  EXPECT_EQ(effective_video_path("/c", "/m/a.mp4", "a(1).mp4", false), "/m/a.mp4");
  EXPECT_EQ(effective_video_path("/c", "/m/a.mp4", "a(1).mp4", true), "/c/videos/a(1).mp4");

  // The folder `videos` wins whenever it exists, and is also the answer when neither folder does.
  // The other one is used only while it stands alone.
  TempDir dir;
  EXPECT_EQ(originals_dir(dir.path()), dir.path() + "/videos");
  write_file(dir.file("原始视频/x"), "");
  EXPECT_EQ(originals_dir(dir.path()), dir.path() + "/原始视频");
  write_file(dir.file("videos/x"), "");
  EXPECT_EQ(originals_dir(dir.path()), dir.path() + "/videos");
}

TEST(JsonColumns, TextNestedTooDeepReadsAsNull) {
  EXPECT_EQ(json_or_null(R"({"a":[1,{"b":2}]})"), (json{{"a", {1, {{"b", 2}}}}}));
  EXPECT_TRUE(json_or_null("").is_null());
  // The brackets balance, so null comes from the depth and not from a syntax error.
  EXPECT_TRUE(json_or_null(std::string(100000, '[') + std::string(100000, ']')).is_null());
}

}  // namespace
}  // namespace qm::test
