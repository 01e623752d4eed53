// Videos of an evidence item and their files, driven through the dispatcher: storing, naming,
// ordering, removing, file updates, relocation, categories and trust marks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "case_fixture.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Runs the video commands against an open case holding the item p1, then checks the answers and
// what is left in the database and on disk. The record builders make the JSON to send, and `add`
// and `add_named` store it; tests take file ids from the answer, because the records go out with
// id 0. `inspect` gives a database handle for planting rows, such as shots, and for reading tables
// back. Several tests force a command to fail and check that rows and files are still there.
json file_record(int64_t seq, const std::string& name, const std::string& origin = "") {
  return {{"id", 0},           {"videoId", "ignored"}, {"seqIndex", seq},      {"fileName", name},
          {"originFilepath", origin.empty() ? "/src/" + name : origin},       {"inCaseFileName", ""},
          {"sizeBytes", nullptr}, {"hash", ""},        {"hashMs", nullptr},    {"creationTime", ""},
          {"location", ""},    {"embeddedLocation", ""}, {"codec", ""},        {"container", ""},
          {"suggestedProcessing", ""}, {"actualProcessing", ""}, {"transcodedPath", ""}, {"createdMs", 0}};
}

// The default place of 99 has no effect on a new video, which goes last anyway, but storing an
// existing id again does take the place sent.
json video_record(const std::string& id, json files, int64_t sort_seq = 99) {
  return {{"id", id},       {"projectId", "p1"}, {"sortSeq", sort_seq}, {"name", id},
          {"meaning", ""},  {"aspectRatio", ""}, {"resolution", ""},    {"position", 0},
          {"done", false},  {"addedMs", 0},      {"files", std::move(files)}};
}

class VideoTest : public CaseTest {
 protected:
  // The item must exist before a video can be stored under it. Its id is the default in `add` and
  // `order`.
  void SetUp() override {
    open();
    ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
  }

  json add(const json& video, const std::string& project = "p1") {
    return ok("video_add", {{"project_id", project}, {"video", video}});
  }
  // Every file is sent with sequence number 0, so the numbers come from the places in the list.
  // `add_named("v", 2)` stores v_0.mp4 as 0 and v_1.mp4 as 1.
  json add_named(const std::string& id, int files = 1) {
    json list = json::array();
    for (int i = 0; i < files; ++i) list.push_back(file_record(0, id + "_" + std::to_string(i) + ".mp4"));
    return add(video_record(id, list));
  }

  //! The ids of the item's videos in their stored order.
  std::vector<std::string> order(Sqlite& db, const std::string& project = "p1") {
    std::vector<std::string> out;
    auto st = db.prepare("SELECT id FROM videos WHERE project_id=?1 ORDER BY sort_seq");
    st->bind(1, project);
    (void)st->each([&](Stmt& s) -> DbResult {
      out.push_back(*s.get_text(0));
      return {};
    });
    return out;
  }

  //! A shot row on a file with its three paths.
  static void add_shot(Sqlite& db, int64_t file_id, const std::string& rel, const std::string& thumb,
                       const std::string& voice) {
    auto st = db.prepare(
        "INSERT INTO shots (file_id, rel_path, thumb_rel_path, voice_rel_path, time_secs, name, created_ms, "
        "updated_ms) VALUES (?1, ?2, ?3, ?4, 1.0, 'n', 1, 1)");
    // The paths go in exactly as given, which lets a test plant absolute paths or ones that lead
    // out of the case.
    st->bind(1, file_id).bind(2, rel).bind(3, thumb).bind(4, voice);
    // ASSERT_TRUE returns from the function without a value, so this helper has to be void. A
    // failure ends the helper only; the calling test runs on.
    ASSERT_TRUE(st->run().has_value());
  }

  // Makes the parent folders first and returns the path, so a test can create a file and keep its
  // name for a later check in one step.
  std::string make(const std::string& path, const std::string& bytes = "x") {
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, bytes);
    return path;
  }
};

TEST_F(VideoTest, NewVideosGoLastWhateverSortSeqIsSent) {
  // The places sent are 7 and then 0, but the answers are 0 and 1, in order of arrival.
  const json a = add(video_record("a", json::array({file_record(0, "a.mp4")}), 7));
  EXPECT_EQ(a["sortSeq"], 0);
  const json b = add(video_record("b", json::array({file_record(0, "b.mp4")}), 0));
  EXPECT_EQ(b["sortSeq"], 1);
  EXPECT_EQ(b["kind"], "video");
  EXPECT_EQ(b["projectId"], "p1");
  EXPECT_GT(b["addedMs"].get<int64_t>(), 0);
  // The record was sent with id 0, a zero creation time and another video id. All three are filled
  // in on storing.
  EXPECT_GT(b["files"][0]["id"].get<int64_t>(), 0);
  EXPECT_EQ(b["files"][0]["videoId"], "b");
  EXPECT_GT(b["files"][0]["createdMs"].get<int64_t>(), 0);
}

TEST_F(VideoTest, StoringAgainKeepsKindItemAndFileRowsAndTakesTheRest) {
  // p2 has to be a real item; otherwise keeping p1 below might only mean that p2 was not found.
  ok("case_save_project", {{"project", project_record("p2", case_dir, "Item2")}});
  json v = video_record("v", json::array({file_record(0, "a.png"), file_record(0, "b.png")}));
  v["kind"] = "images";
  const json first = add(v);
  EXPECT_EQ(first["kind"], "images");

  // The second store changes what must be kept, kind and item, along with what must be taken:
  // place, name and hash. An empty kind leaves "images" standing.
  v["kind"] = "";
  v["projectId"] = "p2";
  v["sortSeq"] = 5;
  v["name"] = "renamed";
  v["files"][1]["hash"] = "h";
  const json again = add(v, "p2");
  EXPECT_EQ(again["kind"], "images");
  EXPECT_EQ(again["projectId"], "p1");
  EXPECT_EQ(again["sortSeq"], 5);
  EXPECT_EQ(again["name"], "renamed");
  // The files are sent again with id 0 and still keep their rows. Shots refer to a file by its id,
  // so a new row here would cut them off.
  EXPECT_EQ(again["files"][0]["id"], first["files"][0]["id"]);
  EXPECT_EQ(again["files"][1]["id"], first["files"][1]["id"]);
  EXPECT_EQ(again["files"][1]["createdMs"], first["files"][1]["createdMs"]);
  EXPECT_EQ(again["files"][1]["hash"], "h");

  // Another video's place: refused by the uniqueness of places, nothing changed.
  EXPECT_EQ(add_named("w")["sortSeq"], 6);
  json clash = v;
  clash["sortSeq"] = 6;
  const json e = err("video_add", {{"project_id", "p1"}, {"video", clash}});
  EXPECT_EQ(e["code"], "DB.SAVE_FAILED");
  // The text comes from SQLite's own constraint message, so only the one word is looked for.
  EXPECT_NE(e["detail"].get<std::string>().find("UNIQUE"), std::string::npos) << e.dump();
  auto db = inspect();
  EXPECT_EQ(order(db), (std::vector<std::string>{"v", "w"}));
}

TEST_F(VideoTest, SequenceNumbersComeFromThePlaceWhenZero) {
  const json v = add(video_record("v", json::array({file_record(0, "a"), file_record(0, "b"), file_record(0, "c")})));
  EXPECT_EQ(v["files"][2]["seqIndex"], 2);
  // A number other than 0 is kept as sent: 5 stays 5 although the file is in place 1.
  const json w = add(video_record("w", json::array({file_record(0, "a"), file_record(5, "b")})));
  EXPECT_EQ(w["files"][1]["seqIndex"], 5);
}

TEST_F(VideoTest, TwoFilesUnderOneSequenceNumberAreRefusedNotMerged) {
  // Gives v two files beforehand, so the check at the end can show that a refused store left them
  // alone.
  add_named("v", 2);
  // 3 and 3; and a file sent with 0 in place 1 meeting one sent with 1.
  for (const json& files : {json::array({file_record(3, "a"), file_record(3, "b")}),
                            json::array({file_record(1, "a"), file_record(0, "b")})}) {
    const json e = err("video_add", {{"project_id", "p1"}, {"video", video_record("v", files)}});
    EXPECT_EQ(e["code"], "DB.SAVE_FAILED");
    EXPECT_TRUE(e["detail"].get<std::string>().starts_with("视频文件序号重复")) << e.dump();
  }
  auto db = inspect();
  EXPECT_EQ(db.query_text("SELECT group_concat(file_name) FROM video_files WHERE video_id='v'")->value_or(""),
            "v_0.mp4,v_1.mp4");
}

TEST_F(VideoTest, DroppedFilesTakeTheirShotsAndShotFilesOnlyInsideTheCase) {
  const json v = add_named("v", 3);
  const int64_t f0 = v["files"][0]["id"], f2 = v["files"][2]["id"];
  const std::string outside_file = make(home.root() + "/outside/keep.png");
  // A real file for each planted path, since checking that a file is gone proves nothing if it was
  // never there.
  const std::string rel = make(case_dir + "/Item1/shots/s2.png");
  const std::string thumb = make(case_dir + "/Item1/shots/.thumbs/s2.jpg");
  {
    auto db = inspect();
    add_shot(db, f0, "Item1/shots/s0.png", "", "");
    // The thumbnail path is absolute but inside the case and may be deleted. The voice path is
    // absolute and outside, so it must survive.
    add_shot(db, f2, "Item1/shots/s2.png", thumb, outside_file);
    // A path stored to climb out of the case, and one through a link that leads out.
    fs::create_directory_symlink(home.root() + "/outside", case_dir + "/Item1/out-link");
    // The first path reaches keep.png only if the case folder lies two levels below the home root.
    // The second looks as if it were inside the case until the link is resolved.
    add_shot(db, f2, "../../outside/keep.png", "Item1/out-link/keep.png", "");
  }
  // Leaving the third file out of the list is what drops it; the first two go back as they were
  // answered.
  json two = video_record("v", json::array({v["files"][0], v["files"][1]}));
  const json back = add(two);
  ASSERT_EQ(back["files"].size(), 2u);
  EXPECT_EQ(back["files"][0]["id"], f0);
  EXPECT_FALSE(fs::exists(rel));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_TRUE(fs::exists(outside_file)) << "a shot path outside the case was deleted";
  auto db = inspect();
  // The shot on the first file is left. Both shots on the dropped file are gone, including the one
  // whose paths led outside.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM shots")->value_or(-1), 1);

  // An empty list leaves files and shots alone.
  add(video_record("v", json::array()));
  // Still two: an empty list means the files were not sent, not that all of them should go.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM video_files WHERE video_id='v'")->value_or(-1), 2);
}

TEST_F(VideoTest, FailedStoreLeavesShotFilesInPlace) {
  const json v = add_named("v", 2);
  // Takes place 1, right after v in place 0, so that v can run into it below.
  add_named("w");
  const std::string shot = make(case_dir + "/Item1/shots/s1.png");
  {
    auto db = inspect();
    add_shot(db, v["files"][1]["id"], "Item1/shots/s1.png", "", "");
  }
  // Dropping the second file while taking w's place fails: the shot keeps its file and row.
  json one = video_record("v", json::array({v["files"][0]}), 1);
  EXPECT_EQ(err("video_add", {{"project_id", "p1"}, {"video", one}})["code"], "DB.SAVE_FAILED");
  // Deleted files cannot be rolled back as rows can, so they may go only after the store has
  // succeeded.
  EXPECT_TRUE(fs::exists(shot));
  auto db = inspect();
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM shots")->value_or(-1), 1);
}

TEST_F(VideoTest, FieldUpdatesAnswerTheVideoOrNotFound) {
  add_named("v");
  EXPECT_EQ(ok("video_set_done", {{"video_id", "v"}, {"done", true}})["done"], true);
  EXPECT_EQ(ok("video_set_position", {{"video_id", "v"}, {"position", 12.5}})["position"], 12.5);
  // A whole number is accepted as a position too; the JSON comparison treats 12 and 12.0 as equal.
  EXPECT_EQ(ok("video_set_position", {{"video_id", "v"}, {"position", 12}})["position"], 12.0);
  EXPECT_EQ(ok("video_rename", {{"video_id", "v"}, {"name", ""}})["name"], "");
  // Unlike `video_rename`, this command answers null, and it also does so for an unknown id. The
  // blanks around the name are kept, as the query at the end shows.
  EXPECT_TRUE(ok("video_set_name", {{"video_id", "v"}, {"name", " 甲 "}}).is_null());
  EXPECT_TRUE(ok("video_set_name", {{"video_id", "nope"}, {"name", "x"}}).is_null());
  for (const char* cmd : {"video_rename", "video_set_done", "video_set_position"}) {
    // Holds the arguments of all three commands at once, so the unknown id is the only thing that
    // can fail in each.
    json args = {{"video_id", "nope"}, {"name", "x"}, {"done", false}, {"position", 1.0}};
    EXPECT_EQ(err(cmd, args), (json{{"code", "DB.SAVE_FAILED"}, {"detail", "视频不存在: nope"}})) << cmd;
  }
  auto db = inspect();
  EXPECT_EQ(db.query_text("SELECT name || '|' || done FROM videos")->value_or(""), " 甲 |1");
}

TEST_F(VideoTest, ReorderPutsLeftOutVideosAfterTheListedOnesInTheirOrder) {
  for (const char* id : {"a", "b", "c", "d"}) add_named(id);
  ok("case_save_project", {{"project", project_record("p2", case_dir, "Item2")}});
  add(video_record("x", json::array({file_record(0, "x")})), "p2");
  auto db = inspect();

  // The listed ids take the first places in the order given. b and d follow in the order they had
  // before.
  ok("video_reorder", {{"project_id", "p1"}, {"video_ids", {"c", "a"}}});
  EXPECT_EQ(order(db), (std::vector<std::string>{"c", "a", "b", "d"}));
  // Later partial lists never meet a place left behind by an earlier one.
  ok("video_reorder", {{"project_id", "p1"}, {"video_ids", {"d"}}});
  EXPECT_EQ(order(db), (std::vector<std::string>{"d", "c", "a", "b"}));
  ok("video_reorder", {{"project_id", "p1"}, {"video_ids", json::array()}});
  EXPECT_EQ(order(db), (std::vector<std::string>{"d", "c", "a", "b"}));
  // An id of another item changes nothing there and uses up its place; a repeated id ends at
  // its last place.
  ok("video_reorder", {{"project_id", "p1"}, {"video_ids", {"x", "b", "a", "b"}}});
  // Before this call the order was d, c, a, b. x uses up place 0, b gets 1, a gets 2, and the
  // second b moves it to 3. The left-out d and c follow with 4 and 5. The 0 shown for x is its own
  // place in p2.
  EXPECT_EQ(db.query_text("SELECT group_concat(id || '=' || sort_seq) FROM (SELECT * FROM videos ORDER BY id)")
                ->value_or(""),
            "a=2,b=3,c=5,d=4,x=0");
  // Places left negative by an older version are moved out of the way too.
  ASSERT_TRUE(db.exec("UPDATE videos SET sort_seq=-1 WHERE id='c'; UPDATE videos SET sort_seq=-3 WHERE id='d'"));
  // The left-out videos are taken by their stored places, d at -3, c at -1 and a at 2, so they
  // follow b in that order.
  ok("video_reorder", {{"project_id", "p1"}, {"video_ids", {"b"}}});
  EXPECT_EQ(order(db), (std::vector<std::string>{"b", "d", "c", "a"}));
}

TEST_F(VideoTest, RemoveTakesEveryRowAndFileOfTheVideoButNothingElse) {
  const std::string source = make(home.root() + "/outside/clip.mp4");
  const std::string copy = make(case_dir + "/videos/clip.mp4");
  const std::string shared = make(case_dir + "/videos/shared.mp4");
  const std::string shot = make(case_dir + "/Item1/shots/s.png");
  const std::string thumb = make(case_dir + "/Item1/shots/.thumbs/s.jpg");
  const std::string voice = make(case_dir + "/Item1/shots/s.m4a");
  json files = json::array({file_record(0, "clip.mp4", source), file_record(0, "b.mp4"), file_record(0, "c.mp4")});
  // The three names test three outcomes: a copy only v uses, which goes; one that w names too,
  // which stays; and one that climbs out of the folder, which must not be followed.
  files[0]["inCaseFileName"] = "clip.mp4";
  files[1]["inCaseFileName"] = "shared.mp4";
  files[2]["inCaseFileName"] = "../../outside/clip.mp4";
  const json v = add(video_record("v", files));
  json other = video_record("w", json::array({file_record(0, "shared.mp4")}));
  other["files"][0]["inCaseFileName"] = "shared.mp4";
  add(other);
  {
    auto db = inspect();
    add_shot(db, v["files"][0]["id"], "Item1/shots/s.png", case_dir + "/Item1/shots/.thumbs/s.jpg",
             "Item1/shots/s.m4a");
    // Fills the tables that hang on a shot, so the zero counts below mean that rows were removed.
    // The links use tag 1, the id SQLite gives the first row of an empty table.
    ASSERT_TRUE(db.exec(
        "INSERT INTO shot_tags (name, created_ms, updated_ms) VALUES ('t', 1, 1);"
        "INSERT INTO shot_tag_links (shot_id, tag_id, created_ms, updated_ms) SELECT id, 1, 1, 1 FROM shots;"
        "INSERT INTO shot_notes (shot_id, body, created_ms, updated_ms) SELECT id, 'b', 1, 1 FROM shots;"
        "INSERT INTO shot_annotations (shot_id, created_ms, updated_ms) SELECT id, 1, 1 FROM shots;"));
  }
  ok("video_categories_set", {{"video_id", "v"}, {"tag_ids", {1}}});
  ok("video_trust_set", {{"file_id", v["files"][0]["id"]}, {"name", "sig"}, {"value", "abc"}});

  EXPECT_TRUE(ok("video_remove", {{"video_id", "v"}}).is_null());
  auto db = inspect();
  for (const char* table : {"shots", "shot_tag_links", "shot_notes", "shot_annotations", "video_categories",
                            "video_file_trust"}) {
    // A failed query gives -1, which cannot pass for an empty table.
    EXPECT_EQ(db.query_int(std::string("SELECT COUNT(*) FROM ") + table)->value_or(-1), 0) << table;
  }
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM video_files WHERE video_id='v'")->value_or(-1), 0);
  for (const auto& gone : {copy, shot, thumb, voice}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::exists(shared)) << "a copy another file still names was removed";

  // Removing a video that is already gone succeeds and answers null.
  EXPECT_TRUE(ok("video_remove", {{"video_id", "v"}}).is_null());
}

TEST_F(VideoTest, FailedRemoveLeavesShotFilesAndCopiesInPlace) {
  const std::string copy = make(case_dir + "/videos/clip.mp4");
  const std::string shot = make(case_dir + "/Item1/shots/s.png");
  json files = json::array({file_record(0, "clip.mp4")});
  files[0]["inCaseFileName"] = "clip.mp4";
  const json v = add(video_record("v", files));
  {
    auto db = inspect();
    add_shot(db, v["files"][0]["id"], "Item1/shots/s.png", "", "");
    // Makes the database refuse to delete the video row, and its message comes back as the detail.
    // This brings about a failure in the middle of the removal.
    ASSERT_TRUE(db.exec("CREATE TRIGGER keep BEFORE DELETE ON videos BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  }
  EXPECT_EQ(err("video_remove", {{"video_id", "v"}}), (json{{"code", "DB.DELETE_FAILED"}, {"detail", "kept"}}));
  // With the rows still there, the files they name must be there as well; deleting files before
  // the rows are settled would break this.
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(VideoTest, RemoveNeverDeletesThroughAnOriginalsFolderThatLeadsOut) {
  TempDir outside;
  const std::string victim = make(outside.file("clip.mp4"));
  // The file name is harmless here, because the folder itself is the link. Looking only at the
  // name would miss that the file lies outside the case.
  fs::create_directory_symlink(outside.path(), case_dir + "/videos");
  json files = json::array({file_record(0, "clip.mp4")});
  files[0]["inCaseFileName"] = "clip.mp4";
  add(video_record("v", files));
  ok("video_remove", {{"video_id", "v"}});
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(VideoTest, FilePatchWritesOnlyWhatItCarries) {
  const json v = add_named("v");
  json before = v["files"][0];
  // A patch with no fields still answers the stored record, with nothing in it altered.
  const json same = ok("video_file_set", {{"video_id", "v"}, {"seq_index", 0}, {"patch", json::object()}});
  EXPECT_EQ(same, before);
  // Gives both fields a value first, so the next call can show which one is kept and which is
  // cleared.
  ok("video_file_set", {{"video_id", "v"}, {"seq_index", 0}, {"patch", {{"duration", 9.5}, {"creationTime", "t"}}}});
  const json f = ok("video_file_set", {{"video_id", "v"},
                                       {"seq_index", 0},
                                       {"patch", {{"duration", nullptr}, {"width", 1920}, {"creationTime", ""},
                                                  {"hash", "h"}, {"unknown", 1}}}});
  // Null counts as not sent, so the duration stays 9.5. An empty string is a value and clears
  // `creationTime`, and the unknown key is ignored.
  EXPECT_EQ(f["duration"], 9.5);
  EXPECT_EQ(f["width"], 1920);
  EXPECT_EQ(f["creationTime"], "");
  EXPECT_EQ(f["hash"], "h");

  const json t = ok("video_file_set_transcoded",
                    {{"video_id", "v"}, {"seq_index", 0}, {"transcoded_path", "/t.mp4"}, {"transcoded_ms", 5}});
  EXPECT_EQ(t["transcodedMs"], 5);
  // Clearing the path sends no time, and the earlier 5 must not stay behind without a path.
  const json cleared = ok("video_file_set_transcoded", {{"video_id", "v"}, {"seq_index", 0}, {"transcoded_path", ""}});
  EXPECT_TRUE(cleared["transcodedMs"].is_null());
  EXPECT_EQ(cleared["transcodedPath"], "");

  const std::string missing = "视频文件不存在 video_id=v seq_index=3";
  // The empty patch matters here: even with nothing to write, a missing file has to be reported.
  for (const json& patch : {json::object(), json{{"hash", "h"}}}) {
    EXPECT_EQ(err("video_file_set", {{"video_id", "v"}, {"seq_index", 3}, {"patch", patch}})["detail"], missing);
  }
  EXPECT_EQ(err("video_file_set_transcoded", {{"video_id", "v"}, {"seq_index", 3}, {"transcoded_path", ""}})["detail"],
            missing);
}

TEST_F(VideoTest, WholeRecordPatchGoesByTheArgumentId) {
  const json v = add_named("v");
  const int64_t id = v["files"][0]["id"];
  json record = v["files"][0];
  // The three fields that say which file this is are set wrong on purpose. None of them may
  // redirect the write or end up in the row.
  record["id"] = 7;
  record["videoId"] = "other";
  record["seqIndex"] = 4;
  record["fileName"] = "new.mp4";
  record["sizeBytes"] = 10;
  const json f = ok("video_file_patch", {{"file_id", id}, {"patch", record}});
  EXPECT_EQ(f["id"], id);
  EXPECT_EQ(f["videoId"], "v");
  EXPECT_EQ(f["seqIndex"], 0);
  EXPECT_EQ(f["fileName"], "new.mp4");
  EXPECT_EQ(f["sizeBytes"], 10);
  EXPECT_EQ(f["createdMs"], v["files"][0]["createdMs"]);
  // The message names 42 and not the record's 7, so the lookup went by the argument.
  EXPECT_EQ(err("video_file_patch", {{"file_id", 42}, {"patch", record}})["detail"], "视频文件 42 不存在");
}

TEST_F(VideoTest, RelocatePointsTheFileAtItsNewSource) {
  // Sets two groups of fields: the in-case name and file times, which belong to the old source and
  // must be cleared, and the duration, codec and transcoded path, which must be kept.
  json files = json::array({file_record(0, "old.mp4")});
  files[0]["inCaseFileName"] = "old.mp4";
  files[0]["duration"] = 3.0;
  files[0]["codec"] = "h264";
  files[0]["transcodedPath"] = "/t.mp4";
  files[0]["fileCreatedMs"] = 1;
  files[0]["modifiedMs"] = 2;
  add(video_record("v", files));
  const std::string moved = make(home.root() + "/moved/a.mp4");
  const json args = {{"video_id", "v"}, {"seq_index", 0}, {"new_path", moved}, {"new_hash", "abc"},
                     {"new_size_bytes", 1}};

  const json f = ok("video_file_relocate", args);
  EXPECT_EQ(f["fileName"], "a.mp4");
  EXPECT_EQ(f["originFilepath"], moved);
  // Were the old copy's name kept, a case that keeps copies would go on using old.mp4 instead of
  // the new source.
  EXPECT_EQ(f["inCaseFileName"], "");
  EXPECT_EQ(f["hash"], "abc");
  EXPECT_GT(f["hashMs"].get<int64_t>(), 0);
  EXPECT_TRUE(f["fileCreatedMs"].is_null());
  EXPECT_TRUE(f["modifiedMs"].is_null());
  EXPECT_EQ(f["duration"], 3.0);
  EXPECT_EQ(f["codec"], "h264");
  EXPECT_EQ(f["transcodedPath"], "/t.mp4");

  json folder = args;
  // This path exists but is a folder, so a check for mere existence would let it through.
  folder["new_path"] = home.root() + "/moved";
  EXPECT_EQ(err("video_file_relocate", folder),
            (json{{"code", "DB.SAVE_FAILED"}, {"detail", "新路径不是文件: " + home.root() + "/moved"}}));
  json missing = args;
  missing["seq_index"] = 9;
  EXPECT_EQ(err("video_file_relocate", missing)["detail"], "视频文件不存在 video_id=v seq_index=9");
}

TEST_F(VideoTest, FileIsFoundByItsUsablePath) {
  // One source path has a drive letter and the other an upper-case name; only the first file also
  // has a copy's name.
  json files = json::array({file_record(0, "a.mp4", "D:/in/a.mp4"), file_record(0, "b.mp4", "/in/B.mp4")});
  files[0]["inCaseFileName"] = "a(1).mp4";
  const json v = add(video_record("v", files));
  const auto find = [&](const std::string& path) { return ok("video_file_id_by_path", {{"path", path}}); };
  // Backslashes and slashes count as the same, so this matches the stored D:/in/a.mp4.
  EXPECT_EQ(find("D:\\in\\a.mp4"), v["files"][0]["id"]);
  EXPECT_EQ(find("\\in\\B.mp4"), v["files"][1]["id"]);
  // Upper and lower case do count: the stored name is B.mp4.
  EXPECT_TRUE(find("/in/b.mp4").is_null());

  // Once the case keeps copies, the copy's path finds the file, and the source no longer does.
  auto db = inspect();
  ASSERT_TRUE(db.exec("UPDATE case_info SET copy_videos_to_case=1"));
  EXPECT_EQ(find(case_dir + "\\videos\\a(1).mp4"), v["files"][0]["id"]);
  EXPECT_TRUE(find("D:/in/a.mp4").is_null());
  // This file has no copy's name, so it is still found by its source even though the case keeps
  // copies.
  EXPECT_EQ(find("/in/B.mp4"), v["files"][1]["id"]);

  ok("case_close");
  // Opened with a slash at the end, the case must still give the same path for the copy, without a
  // doubled slash.
  open(case_dir + "/");
  EXPECT_EQ(find(case_dir + "/videos/a(1).mp4"), v["files"][0]["id"]);
  ok("case_close");
  EXPECT_EQ(err("video_file_id_by_path", {{"path", "/x"}}),
            (json{{"code", "DB.SAVE_FAILED"}, {"detail", "案件目录未记录，请先打开案件"}}));
}

TEST_F(VideoTest, CategoriesAreReplacedWhollyOrNotAtAll) {
  add_named("v");
  {
    auto db = inspect();
    ASSERT_TRUE(db.exec("INSERT INTO shot_tags (id, name, created_ms, updated_ms) VALUES (3, 'a', 1, 1), (5, 'b', 1, 1)"));
  }
  // The repeated 3 is stored once instead of failing as a duplicate.
  ok("video_categories_set", {{"video_id", "v"}, {"tag_ids", {3, 3, 5}}});
  EXPECT_EQ(ok("video_categories", {{"project_id", "p1"}}), json::parse(R"([["v",3],["v",5]])"));
  // 3 exists and 999 does not. The refusal must undo the whole replacement, or the earlier pair
  // with 5 would be lost.
  const json e = err("video_categories_set", {{"video_id", "v"}, {"tag_ids", {3, 999}}});
  EXPECT_EQ(e, (json{{"code", "DB.SAVE_FAILED"}, {"detail", "FOREIGN KEY constraint failed"}}));
  EXPECT_EQ(ok("video_categories", {{"project_id", "p1"}}).size(), 2u);
  // Here an empty list does clear everything, unlike an empty file list in `video_add`.
  ok("video_categories_set", {{"video_id", "v"}, {"tag_ids", json::array()}});
  EXPECT_EQ(ok("video_categories", {{"project_id", "p1"}}), json::array());
  EXPECT_EQ(ok("video_categories", {{"project_id", "nope"}}), json::array());
}

TEST_F(VideoTest, TrustMarksAreTrimmedUpdatedAndCleared) {
  const json v = add_named("v", 2);
  const int64_t f0 = v["files"][0]["id"], f1 = v["files"][1]["id"];
  const auto set = [&](int64_t file, const std::string& name, const std::string& value) {
    ok("video_trust_set", {{"file_id", file}, {"name", name}, {"value", value}});
  };
  set(f0, " b ", "\xE3\x80\x80" "sig 1 ");
  set(f0, "a", "x");
  set(f1, "a", "y");
  auto db = inspect();
  const auto created = db.query_int("SELECT created_ms FROM video_file_trust WHERE name='b'")->value_or(0);
  // The marks come sorted by name and then by file, not in the order they were set. Blanks at the
  // ends are trimmed, but the one inside "sig 1" stays.
  EXPECT_EQ(ok("video_trust_list", {{"project_id", "p1"}}),
            (json::array({json::array({f0, "a", "x"}), json::array({f1, "a", "y"}), json::array({f0, "b", "sig 1"})})));
  // The change must come in a later millisecond than the creation to tell the two apart.
  ASSERT_TRUE(wait_until([&] { return now_ms() > created; }));
  set(f0, "b", "sig 2");
  // The parts are the new value, whether the creation time is unchanged, and whether the update
  // time is later. Deleting and inserting the mark again would lose the creation time.
  EXPECT_EQ(db.query_text("SELECT value || '|' || (created_ms = " + std::to_string(created) +
                          ") || '|' || (updated_ms > created_ms) FROM video_file_trust WHERE name='b'")
                ->value_or(""),
            "sig 2|1|1");
  set(f0, "b", " \xE3\x80\x80 ");
  // A value that is blank after trimming removes that one mark, which leaves "a" on the file.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM video_file_trust WHERE file_id=" + std::to_string(f0))->value_or(-1), 1);
  set(f0, "  ", "anything");
  // A blank name removes every mark of the file, whatever value is sent with it.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM video_file_trust WHERE file_id=" + std::to_string(f0))->value_or(-1), 0);
  EXPECT_EQ(err("video_trust_set", {{"file_id", 999}, {"name", "n"}, {"value", "v"}})["detail"],
            "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace qm::test
