// Shot rows as the readers meet them: stored settings that are not JSON, a column of the wrong
// kind, matches through notes, and the texts of the single-shot reads other commands build on.
#include <gtest/gtest.h>

#include "case_fixture.h"
#include "db/repo/shot_repo.h"
#include "lib/app_error.h"

namespace qm::test {
namespace {

// Every shot in these tests hangs on the single file of video v1 in item p1. The rows are planted
// with SQL instead of through a command, so values that a writer might refuse still reach the
// readers.
class ShotRecordsTest : public CaseTest {
 protected:
  void SetUp() override {
    open();
    ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
    json file = {{"id", 0},      {"videoId", ""},     {"seqIndex", 0},         {"fileName", "clip.mp4"},
                 {"originFilepath", "/m/clip.mp4"},    {"inCaseFileName", ""},  {"hash", ""},
                 {"creationTime", ""}, {"location", ""}, {"embeddedLocation", ""}, {"codec", ""},
                 {"container", ""}, {"suggestedProcessing", ""}, {"actualProcessing", ""},
                 {"transcodedPath", ""}, {"createdMs", 0}};
    json video = {{"id", "v1"}, {"projectId", "p1"}, {"sortSeq", 0}, {"name", "v1"}, {"meaning", ""},
                  {"aspectRatio", ""}, {"resolution", ""}, {"position", 0}, {"done", false}, {"addedMs", 0},
                  {"files", json::array({file})}};
    // The request carries file id 0 and the reply holds the id the row really got; the shots
    // inserted later refer to that one.
    file_id = ok("video_add", {{"project_id", "p1"}, {"video", video}})["files"][0]["id"].get<int64_t>();
  }

  //! A shot row written with SQL of the test's own, beside the program's connection.
  void insert(const std::string& rel, const std::string& name, const std::string& extra_cols = "",
              const std::string& extra_vals = "") {
    // The extra columns and values are pasted in as SQL text, so each string must begin with a
    // comma and both must list the same number of entries. Name and path are bound, and can hold
    // any character.
    auto st = db().prepare("INSERT INTO shots (file_id, rel_path, name, time_secs, created_ms, updated_ms" +
                           extra_cols + ") VALUES (?1, ?2, ?3, 1.0, 1, 1" + extra_vals + ")");
    ASSERT_TRUE(st.has_value());
    st->bind(1, file_id).bind(2, rel).bind(3, name);
    ASSERT_TRUE(st->run().has_value());
  }
  int64_t id_of(const std::string& rel) {
    // The path is pasted between quotes and the result is dereferenced unchecked, so call this
    // only for a row that exists and a path without an apostrophe.
    return *db().query_int("SELECT id FROM shots WHERE rel_path='" + rel + "'").value();
  }

  int64_t file_id = 0;
};

TEST_F(ShotRecordsTest, StoredSettingsThatAreNotJsonReadAsNull) {
  // One row covers three cases: text that does not parse, SQL NULL, and valid JSON. The first two
  // must both read as null without failing the list, while the third comes back as parsed JSON,
  // not as a string.
  insert("a.png", "a", ", layout, wm_fixed, wm_applied", ", '{not json', NULL, '[1,{\"b\":2}]'");
  const json s = ok("shots_list", {{"project_id", "p1"}})[0];
  EXPECT_TRUE(s["layout"].is_null());
  EXPECT_TRUE(s["wmFixed"].is_null());
  EXPECT_EQ(s["wmApplied"], json::parse(R"([1,{"b":2}])"));
}

TEST_F(ShotRecordsTest, AColumnOfAnotherKindFailsTheWholeRead) {
  insert("a.png", "a");
  // SQLite keeps text it cannot turn into a number as text, even in a numeric column, so this
  // insert succeeds and the wrong kind only shows when the row is read.
  insert("b.png", "b", ", voice_ms", ", 'long'");
  // The good row a.png is not returned either: one unreadable row fails the list instead of being
  // dropped silently.
  EXPECT_EQ(err("shots_list", {{"project_id", "p1"}}),
            (json{{"code", "DB.SAVE_FAILED"}, {"detail", "Invalid column type Text at index: 5, name: voice_ms"}}));
  EXPECT_EQ(err("shots_list_video", {{"video_id", "v1"}})["detail"],
            "Invalid column type Text at index: 5, name: voice_ms");
}

TEST_F(ShotRecordsTest, SearchFindsCaptionsAndNotesOnceEach) {
  insert("a.png", "plain");
  insert("b.png", "other");
  insert("c.png", "third");
  const auto note = [&](const std::string& rel, const std::string& kind, const std::string& purpose,
                        const std::string& body) {
    auto st = db().prepare(
        "INSERT INTO shot_notes (shot_id, kind, purpose, body, created_ms, updated_ms) VALUES (?1, ?2, ?3, ?4, 1, 1)");
    st->bind(1, id_of(rel)).bind(2, kind).bind(3, purpose).bind(4, body);
    ASSERT_TRUE(st->run().has_value());
  };
  // Several notes of a.png hold the query, so a plain join of shots and notes would list the shot
  // once per match. The search must answer it once.
  note("a.png", "caption", "internal", "车牌 ABC");
  note("a.png", "note", "internal", "abc again");
  note("a.png", "note", "court", "and abc");
  note("b.png", "note", "internal", "nothing");
  const json found = ok("shot_search", {{"project_id", "p1"}, {"query", "abc"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["relPath"], "a.png");
}

TEST_F(ShotRecordsTest, SearchTakesPatternCharactersLiterally) {
  insert("a.png", "plain");
  insert("b.png", "other");
  insert("c.png", "third");
  // The body of b.png is a near miss: as a LIKE pattern, "50%_" would also match "50 percent off".
  for (const auto& [rel, body] : std::vector<std::pair<std::string, std::string>>{
           {"a.png", "50%_off"}, {"b.png", "50 percent off"}, {"c.png", R"(seen in D:\cases\x)"}}) {
    auto st = db().prepare(
        "INSERT INTO shot_notes (shot_id, kind, purpose, body, created_ms, updated_ms) VALUES (?1, 'note', 'internal', ?2, 1, 1)");
    st->bind(1, id_of(rel)).bind(2, body);
    ASSERT_TRUE(st->run().has_value());
  }
  const auto found = [&](const std::string& query) {
    std::vector<std::string> rels;
    for (const json& s : ok("shot_search", {{"project_id", "p1"}, {"query", query}})) rels.push_back(s["relPath"]);
    return rels;
  };
  EXPECT_EQ(found("50%_"), std::vector<std::string>{"a.png"});
  EXPECT_EQ(found(R"(D:\cases)"), std::vector<std::string>{"c.png"});
  // With "_" as a wildcard this would match "D:\cases" in the note of c.png; taken literally it
  // matches nothing.
  EXPECT_EQ(found(R"(D:\c_ses)"), std::vector<std::string>{});
}

TEST_F(ShotRecordsTest, SingleShotReadsNameWhatIsMissing) {
  insert("a.png", "a");
  // The functions below work on the program's own connection, so its mutex is held until the test
  // ends.
  std::lock_guard lock(app.case_db->conn_mu);
  Sqlite& conn = *app.case_db->conn;
  EXPECT_TRUE(ensure_shot_exists(conn, id_of("a.png")).has_value());
  const auto missing = ensure_shot_exists(conn, 4711);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), app_error_new("SHOT.NOT_FOUND", "截图不存在：4711"));
  // The lookup by path respects letter case: "A.png" does not find the stored "a.png", and the
  // error repeats the path as it was asked for.
  EXPECT_EQ(get_shot_by_rel_path(conn, "A.png").error(), app_error_uncoded("截图点位 A.png 不存在: Query returned no rows"));
  EXPECT_EQ(get_shot_by_rel_path(conn, "a.png")->name, "a");
}

}  // namespace
}  // namespace qm::test
