// Every record the page sends and receives reads from its JSON and writes back the same text,
// keys in order, from the object form and from the array of its values.
#include <gtest/gtest.h>

#include <functional>

#include "commands/db/case_codec.h"
#include "commands/db/shot_codec.h"

namespace qm {
namespace {

using RoundTrip = std::function<std::expected<json, std::string>(const json&)>;

// Joins a record's reader and writer into one function from JSON to JSON, which lets records of
// different types share a single test table. A read error is passed on as it is, so the test can
// print the reason.
template <class R>
RoundTrip round_trip(std::expected<R, std::string> (*read)(const json&), json (*write)(const R&)) {
  // The two function pointers are captured by value. The lambda outlives this call inside the
  // table, and references to the parameters would dangle.
  return [=](const json& v) -> std::expected<json, std::string> {
    auto r = read(v);
    if (!r) return std::unexpected(r.error());
    return write(*r);
  };
}

// The same for readers that take a whole list. No writer is passed in: each item is written by the
// to_json overload for its type and collected in an array, in the order it was read.
template <class R>
RoundTrip list_round_trip(std::expected<std::vector<R>, std::string> (*read)(const json&)) {
  return [=](const json& v) -> std::expected<json, std::string> {
    auto r = read(v);
    if (!r) return std::unexpected(r.error());
    json out = json::array();
    for (const auto& item : *r) out.push_back(to_json(item));
    return out;
  };
}

// to_json is overloaded, so each pointer's type picks the overload for one record. The shot writer
// has a name of its own and is passed directly in the table.
json (*const kWriteInfo)(const CaseInfo&) = to_json;
json (*const kWriteNote)(const CaseNote&) = to_json;
json (*const kWriteFile)(const VideoFile&) = to_json;
json (*const kWriteVideo)(const Video&) = to_json;
json (*const kWriteProject)(const Project&) = to_json;

// Kept apart because it is used twice, alone as a VideoFile and nested in the files of the Video
// record. It mixes set and null optional fields, so both must survive the trip.
const char* const kFile =
    R"({"id":7,"videoId":"v1","seqIndex":2,"fileName":"a.mp4","originFilepath":"/m/a.mp4","inCaseFileName":"a.mp4",)"
    R"("sizeBytes":1024,"hash":"ab","hashMs":5,"creationTime":"2024-01-02","modifiedMs":6,"fileCreatedMs":null,)"
    R"("location":"here","embeddedLocation":"there","duration":12.5,"bitrate":null,"width":1920,"height":1080,)"
    R"("codec":"h264","container":"mp4","suggestedProcessing":"none","actualProcessing":"copy",)"
    R"("transcodedPath":"","transcodedMs":null,"createdMs":9})";

// The name selects the special handling of CaseNote in the test body and also names the generated
// test.
struct Case {
  const char* name;
  RoundTrip trip;
  std::string text;
};

class RecordCodec : public testing::TestWithParam<Case> {};

TEST_P(RecordCodec, WritesBackWhatItRead) {
  const json sent = json::parse(GetParam().text);
  auto back = GetParam().trip(sent);
  ASSERT_TRUE(back.has_value()) << back.error();
  // Comparing text is stricter than comparing the values, because the JSON library treats 1 and
  // 1.0 as equal. It also catches keys written in another order.
  EXPECT_EQ(back->dump(), sent.dump());
  // The list records are arrays already, so the second half, which rebuilds an object as an array,
  // does not apply to them.
  if (!sent.is_object()) return;
  // The array form: the values in order (a note's kind and mark, written only when set, are
  // not part of it).
  json values = json::array();
  for (const auto& [key, value] : sent.items()) {
    // Stops at "type", which drops "done" after it as well. A CaseNote is thus sent as its first
    // seven values.
    if (GetParam().name == std::string("CaseNote") && key == "type") break;
    values.push_back(value);
  }
  auto from_array = GetParam().trip(values);
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  // Looping over what came back, not over what was sent, lets a CaseNote leave out its two
  // optional keys. A key that was never sent makes at() throw, which fails the test.
  for (const auto& [key, value] : from_array->items()) EXPECT_EQ(value, sent.at(key)) << key;
}

// Each text lists its keys in the order the writer must produce, because the same text serves as
// input, as expected output and as the source of the array form. Adding or moving a field in a
// record means changing its text here too. Numbers such as 1.0 and 90.0 keep their fraction so
// that a real field is not written back as an integer.
INSTANTIATE_TEST_SUITE_P(
    EveryRecord, RecordCodec,
    testing::Values(
        Case{"CaseInfo", round_trip(case_info_from_json, kWriteInfo),
             R"({"id":"c1","name":"n","alias":"a","caseNumber":"1","caseNumber2":"2","caseType":"t","lawFirm":"f",)"
             R"("lawyer":"l","opposingParty":"o","applicant":"p","applicantRole":"r","thirdParty":"3","court":"ct",)"
             R"("amount":"9","status":"s","openedAt":"x","closedAt":"y","remark":"z","copyVideosToCase":true,)"
             R"("lastActiveProjectId":null,"createdMs":1,"updatedMs":2})"},
        Case{"CaseNote", round_trip(case_note_from_json, kWriteNote),
             R"({"id":3,"caseId":"c1","noteDate":"d","author":"a","content":"c","createdMs":1,"updatedMs":2,)"
             R"("type":"todo","done":false})"},
        Case{"VideoFile", round_trip(video_file_from_json, kWriteFile), kFile},
        Case{"Video", round_trip(video_from_json, kWriteVideo),
             std::string(R"({"id":"v1","projectId":"p1","kind":"images","sortSeq":4,"name":"n","meaning":"m",)"
                         R"("aspectRatio":"16:9","resolution":"1080p","position":3.5,"done":true,"addedMs":8,"files":[)") +
                 kFile + "]}"},
        Case{"Project", round_trip(project_from_json, kWriteProject),
             R"({"id":"p1","caseId":"c1","name":"n","currentVideoId":"v1","workDir":"w","screenshotDir":"s",)"
             R"("outDir":"o","scaleCounter":2,"videoSort":{"by":"name"},"setting":null,"annotate":[1,2],"dedup":{},)"
             R"("remark":"r","createdMs":1,"updatedMs":2,"videos":[]})"},
        Case{"Watermark", list_round_trip(watermarks_from_json),
             R"([{"id":1,"caseId":"c1","label":"l","template":"{date}","enabled":true,"position":"tl","x":null,)"
             R"("y":0.5,"scale":1.0,"rotation":0.0,"fontSize":28,"fontEffect":{"shadow":true},"opacity":0.8,)"
             R"("bgEnabled":false,"sortSeq":0,"createdMs":3}])"},
        Case{"ProjectWatermark", list_round_trip(project_watermarks_from_json),
             R"([{"projectId":"p1","watermarkId":1,"visible":false,"position":null,"x":0.25,"y":null,"scale":null,)"
             R"("rotation":90.0,"fontSize":null,"fontEffect":null,"opacity":null,"bgEnabled":true,"updatedMs":4}])"},
        Case{"WatermarkTemplate", list_round_trip(watermark_templates_from_json),
             R"([{"id":2,"projectId":"p1","label":"l","text":"t","position":"br","x":1.0,"y":null,"scale":2.0,)"
             R"("rotation":0.0,"fontSize":24,"fontEffect":null,"opacity":1.0,"sortSeq":1,"createdMs":5}])"},
        Case{"Shot", round_trip(shot_from_json, shot_to_json),
             R"({"id":5,"fileId":7,"relPath":"shots/a.png","thumbRelPath":null,"name":"a","timeSecs":1.5,)"
             R"("voiceRelPath":"v.webm","voiceMs":300,"layout":{"a":1,"b":[true]},"wmFixed":null,"wmApplied":"x",)"
             R"("createdMs":1,"updatedMs":2,"featured":1,"focusPurpose":"p","focusNote":"n","videoName":"vn",)"
             R"("videoId":"v1","logicalTime":11.5})"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A key the backend may leave out when it is not set stays out; an absent default takes the
// record's default.
TEST(RecordCodec, UnsetAndDefaultedFields) {
  // This note has neither "type" nor "done". Reading must succeed, and writing must leave both
  // keys out instead of sending null.
  auto note = case_note_from_json(json::parse(
      R"({"id":1,"caseId":"c","noteDate":"d","author":"a","content":"c","createdMs":1,"updatedMs":2})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_FALSE(to_json(*note).contains("type"));
  EXPECT_FALSE(to_json(*note).contains("done"));

  // The "kind" key is left out on purpose, so the reader has to supply "video" by itself.
  json video = json::parse(R"({"id":"v","projectId":"p","sortSeq":0,"name":"","meaning":"","aspectRatio":"",)"
                           R"("resolution":"","position":0,"done":false,"addedMs":0,"files":[]})");
  auto v = video_from_json(video);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->kind, "video");
  // A missing key and a null one are treated differently: the default stands in only for absence,
  // so an explicit null fails the read.
  video["kind"] = nullptr;
  EXPECT_FALSE(video_from_json(video).has_value());  // present but null is refused
}

}  // namespace
}  // namespace qm
