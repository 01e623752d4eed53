// The case record, evidence items, notes, case settings and watermarks, saved and read back
// through the dispatcher.
#include <gtest/gtest.h>

#include "case_fixture.h"

namespace qm::test {
namespace {

// Starts each test with an open case and keeps the snapshot of that first open as a baseline for
// later comparisons.
class RecordsTest : public CaseTest {
 protected:
  json snap;
  void SetUp() override { snap = open(); }

  // Closing first is required, since a second open is refused while a case is open. The returned
  // snapshot then shows what was stored, not what a save merely echoed.
  json reopen() {
    ok("case_close");
    return open();
  }
  // Reads through a connection of its own while the case stays open, so it sees committed rows
  // only. An absent value becomes "<null>", which keeps it apart from empty text.
  std::string text(const std::string& sql) { return inspect().query_text(sql).value().value_or("<null>"); }
};

TEST_F(RecordsTest, CaseRecordSaveKeepsCreationAndStampsTheSave) {
  json info = snap["case"];
  info["lawFirm"] = "某某律师事务所";
  info["amount"] = "12.5";
  // The values 1 and 2 cannot be mistaken for current times. A save must replace the first with
  // its own stamp, and must not let the second reach the stored row.
  info["updatedMs"] = 1;
  info["createdMs"] = 2;
  // An unknown key is skipped, not refused, whereas a missing required field is refused.
  info["unknownKey"] = "ignored";
  const json saved = ok("case_save_info", {{"info", info}});
  EXPECT_GT(saved["updatedMs"].get<int64_t>(), 1);
  EXPECT_EQ(saved["createdMs"], 2);  // echoed as sent; the row keeps its own
  const json back = reopen()["case"];
  EXPECT_EQ(back["lawFirm"], "某某律师事务所");
  EXPECT_EQ(back["amount"], "12.5");
  EXPECT_EQ(back["createdMs"], snap["case"]["createdMs"]);
  EXPECT_EQ(back["updatedMs"], saved["updatedMs"]);
  EXPECT_TRUE(back["lastActiveProjectId"].is_null());

  // An id without a row is inserted as a row of its own.
  info["id"] = "case-2";
  ok("case_save_info", {{"info", info}});
  EXPECT_EQ(text("SELECT COUNT(*) FROM case_info"), "2");
}

// One refused call. name becomes the test's name, so it must be unique and use only letters,
// digits and underscores.
struct BadArg {
  const char* name;
  const char* cmd;
  json args;
  const char* reason;  // the end of the plain-text refusal
};

class RefusedArguments : public CaseTest, public ::testing::WithParamInterface<BadArg> {};

// No case is open here, so a command that reached the database first would answer with an object
// holding code and detail. A plain string starting with "invalid args" shows that the arguments
// were checked earlier.
TEST_P(RefusedArguments, AreRefusedBeforeAnyDatabaseWork) {
  const auto& c = GetParam();
  const Reply r = run(c.cmd, c.args);
  ASSERT_FALSE(r.ok);
  ASSERT_TRUE(r.value.is_string()) << r.value.dump();
  const std::string msg = r.value.get<std::string>();
  EXPECT_TRUE(msg.starts_with("invalid args `")) << msg;
  EXPECT_TRUE(msg.ends_with(c.reason)) << msg;
}

// Builds a full record minus one key. Erasing a key that does not exist does nothing, so
// info_without("x") yields the complete record for a caller to alter.
json info_without(const char* key) {
  json i = {{"id", "case-1"}, {"name", "n"},       {"alias", ""},          {"caseNumber", ""},   {"caseNumber2", ""},
            {"caseType", ""}, {"lawFirm", ""},     {"lawyer", ""},         {"opposingParty", ""}, {"applicant", ""},
            {"applicantRole", ""}, {"thirdParty", ""}, {"court", ""},      {"amount", ""},       {"status", ""},
            {"openedAt", ""}, {"closedAt", ""},    {"remark", ""},         {"copyVideosToCase", false},
            {"createdMs", 1}, {"updatedMs", 1}};
  i.erase(key);
  return i;
}

// Changes one field of a valid project, so the refusal can be traced to that field. A discarded
// value means removal, because null is itself a value a caller may want to send.
json project_with(const char* key, json value) {
  json p = project_record("p", "/c", "P");
  if (value.is_discarded()) {
    p.erase(key);
  } else {
    p[key] = std::move(value);
  }
  return p;
}

// A complete watermark that passes the argument check. Tests change single fields of it, and the
// id decides whether a save can match an existing row.
json watermark(int64_t id) {
  return {{"id", id},          {"caseId", "case-1"}, {"label", "L"},      {"template", "{律所}"},
          {"enabled", true},   {"position", "bottom-right"}, {"scale", 1.0}, {"rotation", 0},
          {"fontSize", 28},    {"fontEffect", {{"shadow", true}}}, {"opacity", 0.5}, {"bgEnabled", false},
          {"sortSeq", 0},      {"createdMs", 0}};
}

// Parentheses matter here: braces would wrap the value in an array. A discarded value never occurs
// in valid JSON text, so it cannot clash with a real field value.
const json kRemoved = json(json::value_t::discarded);

// Each row breaks one rule in an otherwise acceptable call. A record may also arrive as an array
// read by position: the one here has 21 entries, 18 strings, a boolean, a null and one time, so
// the last of the 22 fields is missing. Numbers are not converted: 24.0 is refused for an integer
// although it is whole, and 1 is refused for a boolean. Nested records are checked too, as the
// video without files shows.
INSTANTIATE_TEST_SUITE_P(
    Records, RefusedArguments,
    ::testing::Values(
        BadArg{"InfoWithoutThirdParty", "case_save_info", {{"info", info_without("thirdParty")}},
               "missing field `thirdParty`"},
        BadArg{"InfoAmountAsNumber", "case_save_info", {{"info", [] { auto i = info_without("x"); i["amount"] = 12.5; return i; }()}},
               "invalid type: floating point `12.5`, expected a string"},
        BadArg{"InfoArrayOf21", "case_save_info", {{"info", json::array({"case-1", "n", "", "", "", "", "", "", "", "", "", "",
                                                                        "", "", "", "", "", "", false, nullptr, 1})}},
               "invalid length 21, expected struct CaseInfo with 22 elements"},
        BadArg{"ProjectWithoutCaseId", "case_save_project", {{"project", project_with("caseId", kRemoved)}},
               "missing field `caseId`"},
        BadArg{"ProjectScaleCounterFraction", "case_save_project", {{"project", project_with("scaleCounter", 2.5)}},
               "invalid type: floating point `2.5`, expected i64"},
        BadArg{"ProjectVideoWithoutFiles", "case_save_project",
               {{"project", project_with("videos", json::array({{{"id", "v"}, {"projectId", "p"}, {"sortSeq", 0},
                                                                  {"name", ""}, {"meaning", ""}, {"aspectRatio", ""},
                                                                  {"resolution", ""}, {"position", 0}, {"done", false},
                                                                  {"addedMs", 0}}}))}},
               "missing field `files`"},
        BadArg{"PatchScaleCounterFraction", "project_patch",
               {{"project_id", "p"}, {"patch", {{"scaleCounter", 1.5}}}}, "expected i64"},
        BadArg{"PatchNotAnObject", "project_patch", {{"project_id", "p"}, {"patch", "name"}},
               "expected struct ProjectPatch"},
        BadArg{"NoteWithNullAuthor", "case_save_note",
               {{"note", {{"id", 0}, {"caseId", "c"}, {"noteDate", ""}, {"author", nullptr}, {"content", ""},
                          {"createdMs", 0}, {"updatedMs", 0}}}},
               "invalid type: null, expected a string"},
        BadArg{"WatermarkWithoutFontEffect", "case_save_watermarks",
               {{"case_id", "case-1"}, {"items", json::array({[] { auto w = watermark(0); w.erase("fontEffect"); return w; }()})}},
               "missing field `fontEffect`"},
        BadArg{"OverrideVisibleAsNumber", "project_save_watermarks",
               {{"project_id", "p"}, {"overrides", json::array({{{"projectId", "p"}, {"watermarkId", 1}, {"visible", 1},
                                                                 {"updatedMs", 0}}})}},
               "invalid type: integer `1`, expected a boolean"},
        BadArg{"TemplateFontSizeFraction", "project_save_watermark_templates",
               {{"project_id", "p"}, {"templates", json::array({{{"id", 0}, {"projectId", "p"}, {"label", ""}, {"text", "t"},
                                                                 {"position", "bottom-left"}, {"scale", 1}, {"rotation", 0},
                                                                 {"fontSize", 24.0}, {"fontEffect", nullptr}, {"opacity", 1},
                                                                 {"sortSeq", 0}, {"createdMs", 0}}})}},
               "expected i64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsTest, EvidenceItemIsStoredCaseRelativeAndAnsweredResolved) {
  json p = project_record("p1", case_dir, "Item1");
  // Three kinds of path are covered: workDir lies inside the case folder, screenshotDir lies
  // outside it, and outDir is empty. Empty must stay empty and not resolve to the case folder.
  p["outDir"] = "";
  p["screenshotDir"] = "/elsewhere/shots";
  p["annotate"] = {{"tool", "pen"}, {"color", "red"}, {"fontSize", 3}};
  p["videoSort"] = nullptr;
  // The sent creation time is not used on a first save: the reply carries one fresh stamp for both
  // times.
  p["createdMs"] = 5;
  const json saved = ok("case_save_project", {{"project", p}});
  EXPECT_EQ(saved["workDir"], case_dir + "/Item1");
  EXPECT_EQ(saved["screenshotDir"], "/elsewhere/shots");
  EXPECT_EQ(saved["outDir"], "");
  EXPECT_TRUE(saved["videoSort"].is_null());
  EXPECT_EQ(saved["createdMs"], saved["updatedMs"]);
  EXPECT_NE(saved["createdMs"], 5);
  EXPECT_EQ(saved["videos"], json::array());
  // In SQL, joining with || gives NULL as soon as one part is NULL. A match therefore proves that
  // video_sort holds the JSON text null, not an SQL NULL. Inside the case folder only "Item1" is
  // stored, the outside path stays absolute, and the annotate keys are written in alphabetical
  // order.
  EXPECT_EQ(text("SELECT work_dir || '|' || screenshot_dir || '|' || out_dir || '|' || video_sort || '|' || annotate "
                 "FROM projects"),
            "Item1|/elsewhere/shots||null|{\"color\":\"red\",\"fontSize\":3,\"tool\":\"pen\"}");

  // A second whole save keeps the creation time and replaces the rest.
  p["name"] = "Renamed";
  p["workDir"] = "Item2";  // relative: stored as sent
  // p still carries createdMs 5, so the equal creation time below comes from the stored row and
  // not from the request.
  const json again = ok("case_save_project", {{"project", p}});
  EXPECT_EQ(again["createdMs"], saved["createdMs"]);
  EXPECT_EQ(again["workDir"], case_dir + "/Item2");
  EXPECT_EQ(reopen()["projects"][0]["name"], "Renamed");

  // A case id without a case record is refused by the foreign key.
  p["caseId"] = "no-such-case";
  // The code is the command's general save error; the detail passes on SQLite's own message, so
  // the test depends on foreign keys being enforced.
  const json e = err("case_save_project", {{"project", p}});
  EXPECT_EQ(e, (json{{"code", "DB.SAVE_FAILED"}, {"detail", "FOREIGN KEY constraint failed"}}));
}

TEST_F(RecordsTest, PatchWritesOnlyTheFieldsGiven) {
  ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
  // Taken before the empty patch, to show that the time never goes backwards. Equality is allowed
  // because both saves may fall in the same millisecond.
  const int64_t before = std::stoll(text("SELECT updated_ms FROM projects"));

  // A patch without fields is no error; the reply is still the whole item.
  const json empty = ok("project_patch", {{"project_id", "p1"}, {"patch", json::object()}});
  EXPECT_EQ(empty["name"], "Item1");
  EXPECT_GE(empty["updatedMs"].get<int64_t>(), before);

  // Covers the kinds of patch entry together: an empty string is a real value and is written, a
  // null setting is ignored, and id and createdMs are not patchable. A workDir inside the case
  // folder is cut down to its relative part, here "NewName".
  const json patched = ok("project_patch", {{"project_id", "p1"},
                                            {"patch", {{"name", ""}, {"videoSort", {{"dir", -1}, {"by", "name"}}},
                                                       {"setting", nullptr}, {"workDir", case_dir + "/NewName"},
                                                       {"id", "ignored"}, {"createdMs", 1}}}});
  EXPECT_EQ(patched["name"], "");
  EXPECT_EQ(patched["videoSort"], (json{{"by", "name"}, {"dir", -1}}));
  EXPECT_EQ(patched["setting"], json::object());  // null keeps the stored value
  EXPECT_EQ(patched["workDir"], case_dir + "/NewName");
  // Moving workDir does not carry the other folders along: the screenshots stay under Item1.
  EXPECT_EQ(patched["screenshotDir"], case_dir + "/Item1/shots");
  EXPECT_EQ(text("SELECT id || '|' || work_dir FROM projects"), "p1|NewName");

  // A patch never creates a project. An unknown id fails, unlike a whole save, which inserts the
  // row.
  const json e = err("project_patch", {{"project_id", "nope"}, {"patch", {{"name", "x"}}}});
  EXPECT_EQ(e, (json{{"code", "DB.SAVE_FAILED"}, {"detail", "项目不存在: nope"}}));
}

// A stored setting is read with the channels' nesting limit: a row holding a deeper text (as
// another program may have written it) reads as null instead of being built and written out
// one stack frame per level; the deepest the page can store reads back whole.
TEST_F(RecordsTest, StoredSettingNestedTooDeepReadsAsNull) {
  ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
  // arrays(3) gives "[[[]]]": valid JSON whose depth equals the argument.
  const auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Writing the row directly gets round the limit on arguments. The depths 100000 and 512 sit on
  // either side of the reading limit, with 512 still accepted.
  ASSERT_TRUE(inspect().exec("UPDATE projects SET setting='" + arrays(100000) + "', annotate='" + arrays(512) + "'"));
  const json item = reopen()["projects"][0];
  // Only the affected field turns null; the item and the rest of the snapshot still load.
  EXPECT_TRUE(item["setting"].is_null());
  EXPECT_EQ(item["annotate"], json::parse(arrays(512)));
  // This patch leaves setting alone, so the row still holds the deep text while the reply is built
  // from it.
  EXPECT_EQ(ok("project_patch", {{"project_id", "p1"}, {"patch", {{"name", "after"}}}})["name"], "after");
}

TEST_F(RecordsTest, NotesKeepTheirKindAndMarkAcrossAReopen) {
  // An id of 0 asks for a new row, and the reply carries the id it was given.
  const json note = {{"id", 0},         {"caseId", "case-1"}, {"noteDate", "2024-05-01"}, {"author", "张"},
                     {"content", "a"},  {"createdMs", 0},     {"updatedMs", 0},           {"type", "todo"},
                     {"done", false}};
  const json first = ok("case_save_note", {{"note", note}});
  EXPECT_GT(first["id"].get<int64_t>(), 0);
  EXPECT_EQ(first["createdMs"], first["updatedMs"]);
  // type and done are optional. A note first saved without them comes back without a type key at
  // all, not with an empty one.
  json plain = note;
  plain.erase("type");
  plain.erase("done");
  const json second = ok("case_save_note", {{"note", plain}});

  // Marking the to-do done; a later save without a kind (the tab's quick save) keeps it.
  json done = first;
  done["done"] = true;
  done["createdMs"] = 1;
  const json updated = ok("case_save_note", {{"note", done}});
  EXPECT_EQ(updated["createdMs"], 1);  // echoed; the row keeps its own
  // quick is copied from the first reply, so it has the stored id but neither type nor done.
  // Leaving them out must mean "unchanged", or an edit of the text would turn the finished to-do
  // into a plain note.
  json quick = first;
  quick.erase("type");
  quick.erase("done");
  quick["content"] = "a, edited";
  ok("case_save_note", {{"note", quick}});

  const json notes = reopen()["notes"];
  ASSERT_EQ(notes.size(), 2u);
  // Both notes have the same noteDate, so the one saved later comes first.
  EXPECT_EQ(notes[0]["id"], second["id"]);  // newest first
  EXPECT_FALSE(notes[0].contains("type"));
  EXPECT_EQ(notes[1]["content"], "a, edited");
  EXPECT_EQ(notes[1]["type"], "todo");
  EXPECT_EQ(notes[1]["done"], true);
  EXPECT_EQ(notes[1]["createdMs"], first["createdMs"]);

  // An id without a row changes nothing and leaves no mark behind.
  json ghost = note;
  ghost["id"] = 999;
  // The reply repeats the id sent even though no row matched; the row count below shows that
  // nothing was inserted.
  EXPECT_EQ(ok("case_save_note", {{"note", ghost}})["id"], 999);
  EXPECT_TRUE(ok("case_delete_note", {{"note_id", first["id"]}}).is_null());
  EXPECT_TRUE(ok("case_delete_note", {{"note_id", 12345}}).is_null());
  // Kinds and done marks live in one JSON object in meta, apart from the note rows. Deleting the
  // to-do must remove its entry, and the ghost's kind must not add one, so the object ends up
  // empty.
  EXPECT_EQ(text("SELECT value FROM meta WHERE key='case_note_marks'"), "{}");
  EXPECT_EQ(text("SELECT COUNT(*) FROM case_notes"), "1");

  json orphan = plain;
  orphan["caseId"] = "no-such-case";
  EXPECT_EQ(err("case_save_note", {{"note", orphan}})["detail"], "FOREIGN KEY constraint failed");
}

TEST_F(RecordsTest, CaseSettingsDistinguishEmptyFromMissing) {
  EXPECT_TRUE(ok("case_meta_get", {{"key", "default_book_title"}}).is_null());
  ok("case_meta_set", {{"key", "default_book_title"}, {"value", ""}});
  EXPECT_EQ(ok("case_meta_get", {{"key", "default_book_title"}}), "");
  ok("case_meta_set", {{"key", "default_book_title"}, {"value", "证据册"}});
  EXPECT_EQ(ok("case_meta_get", {{"key", "default_book_title"}}), "证据册");
  // Keys are matched with regard to case, so a different first letter is a different setting.
  EXPECT_TRUE(ok("case_meta_get", {{"key", "Default_book_title"}}).is_null());
  // The second set overwrote the first under the same key, and reading a missing key created no
  // row.
  EXPECT_EQ(text("SELECT COUNT(*) FROM meta"), "1");
}

TEST_F(RecordsTest, WatermarkListsAreReplacedWhole) {
  // The list is sent as a, b, c with sort numbers 2, 1, 3, so the reply comes back as b, a, c.
  // That makes first[0] the one sent with id -5 and first[2] the one with id 42.
  json a = watermark(0), b = watermark(-5), c = watermark(42);
  a["sortSeq"] = 2;
  b["sortSeq"] = 1;
  c["sortSeq"] = 3;
  // The case_id argument decides the owner; the caseId inside an item is overridden.
  c["caseId"] = "ignored";
  c["fontEffect"] = nullptr;
  const json first = ok("case_save_watermarks", {{"case_id", "case-1"}, {"items", {a, b, c}}});
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]["sortSeq"], 1);
  EXPECT_EQ(first[2]["id"], 42);
  EXPECT_EQ(first[2]["caseId"], "case-1");
  EXPECT_TRUE(first[2]["fontEffect"].is_null());
  EXPECT_EQ(first[0]["fontEffect"], (json{{"shadow", true}}));
  // A null font effect on a case watermark is stored as the JSON text null, while an override that
  // omits the field stores an SQL NULL, as checked further down.
  EXPECT_EQ(text("SELECT font_effect FROM watermarks WHERE id=42"), "null");

  // Sending the reply back changes nothing; leaving one out deletes it with its overrides.
  EXPECT_EQ(ok("case_save_watermarks", {{"case_id", "case-1"}, {"items", first}}), first);
  ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
  // visible and fontEffect are left out on purpose: an override may omit them, and the reply then
  // gives null. Its projectId is ignored in favour of the project_id argument.
  json ov = {{"projectId", "other"}, {"watermarkId", 42}, {"updatedMs", 0}};
  const json overrides = ok("project_save_watermarks", {{"project_id", "p1"}, {"overrides", {ov}}});
  ASSERT_EQ(overrides.size(), 1u);
  EXPECT_EQ(overrides[0]["projectId"], "p1");
  EXPECT_TRUE(overrides[0]["visible"].is_null());
  EXPECT_TRUE(overrides[0]["fontEffect"].is_null());
  EXPECT_EQ(text("SELECT COALESCE(font_effect, 'NULL') FROM project_watermarks"), "NULL");
  // The list without 42 deletes that watermark, and the override pointing at it has to go as well.
  ok("case_save_watermarks", {{"case_id", "case-1"}, {"items", {first[0], first[1]}}});
  EXPECT_EQ(text("SELECT COUNT(*) FROM project_watermarks"), "0");

  // Two overrides of one watermark: refused whole, nothing stored.
  ov["watermarkId"] = first[0]["id"];
  const json e = err("project_save_watermarks", {{"project_id", "p1"}, {"overrides", {ov, ov}}});
  EXPECT_EQ(e["code"], "DB.SAVE_FAILED");
  EXPECT_NE(e["detail"].get<std::string>().find("project_watermarks.project_id"), std::string::npos) << e.dump();
  // The first of the two rows was valid by itself. A count of 0 shows that the failed second
  // insert undid it, so the save takes effect whole or not at all.
  EXPECT_EQ(text("SELECT COUNT(*) FROM project_watermarks"), "0");

  EXPECT_EQ(ok("case_save_watermarks", {{"case_id", "case-1"}, {"items", json::array()}}), json::array());
  EXPECT_EQ(text("SELECT COUNT(*) FROM watermarks"), "0");
}

TEST_F(RecordsTest, SavesTouchOnlyRowsOfTheirOwnOwner) {
  ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
  ok("case_save_project", {{"project", project_record("p2", case_dir, "Item2")}});
  json t = {{"id", 0},         {"projectId", "p1"}, {"label", "mine"}, {"text", "t"}, {"position", "bottom-left"},
            {"scale", 1},      {"rotation", 0},     {"fontSize", 24},  {"fontEffect", json::object()},
            {"opacity", 1},    {"sortSeq", 0},      {"createdMs", 0}};
  // Saves p1's template with id 0 to obtain a real stored id, which p2 then tries to use.
  const json p1 = ok("project_save_watermark_templates", {{"project_id", "p1"}, {"templates", {t}}});
  const int64_t p1_id = p1[0]["id"];

  // p2 sends p1's template id: p1's template stays as it was, p2 gets a row of its own.
  json theirs = p1[0];
  theirs["label"] = "theirs";
  const json p2 = ok("project_save_watermark_templates", {{"project_id", "p2"}, {"templates", {theirs}}});
  ASSERT_EQ(p2.size(), 1u);
  // An id counts as a match only when its row belongs to the project being saved. Since ids are
  // shared by the whole table, p2's template cannot keep this one and receives a fresh id.
  EXPECT_NE(p2[0]["id"], p1_id);
  EXPECT_EQ(p2[0]["label"], "theirs");
  EXPECT_EQ(text("SELECT label || '@' || project_id FROM watermark_templates WHERE id=" + std::to_string(p1_id)),
            "mine@p1");

  // The same for case watermarks: another case's row is never rewritten.
  ASSERT_TRUE(inspect().exec("INSERT INTO case_info (id,name,created_ms,updated_ms) VALUES ('case-2','x',0,0);"
                             "INSERT INTO watermarks (id,case_id,label,created_ms) VALUES (7,'case-2','theirs',0)")
                  .has_value());
  // Id 7 is taken by case-2, so the watermark saved for case-1 gets another id instead of
  // overwriting or failing.
  const json mine = ok("case_save_watermarks", {{"case_id", "case-1"}, {"items", {watermark(7)}}});
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_NE(mine[0]["id"], 7);
  EXPECT_EQ(text("SELECT label || '@' || case_id FROM watermarks WHERE id=7"), "theirs@case-2");

  // An id no row has is stored under that id.
  const json kept = ok("project_save_watermark_templates", {{"project_id", "p1"}, {"templates", {[&] {
                         json x = t;
                         x["id"] = 700;
                         return x;
                       }()}}});
  EXPECT_EQ(kept[0]["id"], 700);
}

}  // namespace
}  // namespace qm::test
