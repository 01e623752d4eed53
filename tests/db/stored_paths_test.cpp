// Paths read from a case database are input. A damaged or hostile path stored in a shot, an
// evidence item or a video file must never make a command acting on stored paths remove, rename
// or overwrite the case's database, its originals, another item's folder, another shot's file or
// anything outside the case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "case_fixture.h"
#include "testkit/pictures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Everything below a folder (links not followed): relative name to contents ("/" for a folder,
// "-> target" for a link). The case database's folder is watched through its file's inode
// instead, as its files change with every write.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (rel == "_database") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "/";
    } else {
      out[rel] = read_file_or_empty(it->path().string());
    }
  }
  return out;
}

constexpr const char* kShotA = "Item1/shots/raw/a@1.00.png";
constexpr const char* kThumbA = "Item1/shots/.thumbs/a@1.00.png";
constexpr const char* kVoiceA = "Item1/shots/voice/a.webm";

// A command that acts on stored paths, and the files it may change when the stored paths are
// as the page writes them (prefixes relative to the case folder).
struct Action {
  const char* name;
  std::function<json()> args;
  std::vector<std::string> may_change;
  //! New thumbnails in the folder the item's stored shot folder names, wherever inside the
  //! case that is (no existing file is changed by that).
  bool makes_thumbs = false;
};

// A hostile or damaged value for a stored path; "{case}" and "{home}" are filled in.
struct Form {
  const char* name;
  std::string value;
};

class StoredPathsTest : public CaseTest {
 protected:
  std::string decoy = home.root() + "/decoy";

  void SetUp() override {
    open();
    write_file(decoy + "/secret.txt", "decoy");
  }

  void sql(const std::string& text) { ASSERT_TRUE(db().exec(text).has_value()) << text; }

  // Two items: Item1 with video v1 (shot 1, whose paths the trial replaces) and video v2 (shot
  // 2, whose name begins as shot 1's does), Item2 with video v3 (shot 3). Each video has its copy in the originals folder.
  void make_case() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(case_dir)) {
      if (e.path().filename() != "_database") fs::remove_all(e.path(), ec);
    }
    sql("DELETE FROM shots; DELETE FROM video_files; DELETE FROM videos; DELETE FROM projects;"
        "INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) VALUES"
        " ('p1','case-1','Item1','Item1','Item1/shots','Item1/output',0,0),"
        " ('p2','case-1','Item2','Item2','Item2/shots','Item2/output',0,0);"
        "INSERT INTO videos (id,project_id,sort_seq,added_ms) VALUES ('v1','p1',0,0),('v2','p1',1,0),('v3','p2',0,0);"
        "INSERT INTO video_files (id,video_id,seq_index,file_name,in_case_file_name,origin_filepath,created_ms) VALUES"
        " (1,'v1',0,'a.mp4','a.mp4','/src/a.mp4',0),(2,'v2',0,'b.mp4','b.mp4','/src/b.mp4',0),"
        " (3,'v3',0,'c.mp4','c.mp4','/src/c.mp4',0);"
        "INSERT INTO shots (id,file_id,rel_path,thumb_rel_path,voice_rel_path,time_secs,name,created_ms,updated_ms) VALUES"
        " (1,1,'Item1/shots/raw/a@1.00.png','Item1/shots/.thumbs/a@1.00.png','Item1/shots/voice/a.webm',1,'a@1.00.png',0,0),"
        " (2,2,'Item1/shots/raw/a@2.00.png','Item1/shots/.thumbs/a@2.00.png',NULL,2,'a@2.00.png',0,0),"
        " (3,3,'Item2/shots/raw/c@3.00.png','Item2/shots/.thumbs/c@3.00.png',NULL,3,'c@3.00.png',0,0);");
    for (const char* f : {"Item1/shots/raw/a@1.00.png", "Item1/shots/raw/a@2.00.png", "Item2/shots/raw/c@3.00.png"}) {
      write_file(case_dir + "/" + f, png_bytes(picture(8, 6, image::Layout{3, 1}, [](uint32_t x, uint32_t y, uint32_t c) { return (x * 30 + y * 7 + c) % 256; })));
    }
    for (const char* f : {"Item1/shots/.thumbs/a@1.00.png", "Item1/shots/.thumbs/a@2.00.png",
                          "Item2/shots/.thumbs/c@3.00.png", "Item1/shots/voice/a.webm", "Item1/output/book.docx",
                          "Item2/output/book.docx", "videos/a.mp4", "videos/b.mp4", "videos/c.mp4"}) {
      write_file(case_dir + "/" + f, std::string("keep ") + f);
    }
    fs::create_directory_symlink(decoy, case_dir + "/Item1/out");
    // Thumbnails older than their pictures would be made again; these are current.
    for (const char* f : {"Item1/shots/.thumbs/a@1.00.png", "Item1/shots/.thumbs/a@2.00.png"}) {
      fs::last_write_time(case_dir + "/" + f, fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
  }

  ino_t database_inode() {
    struct stat st{};
    EXPECT_EQ(::stat((case_dir + "/_database/case.db").c_str(), &st), 0);
    return st.st_ino;
  }
};

const std::vector<Action>& actions() {
  static const std::vector<Action> list = {
      {"video_remove", [] { return json{{"video_id", "v1"}}; }, {kShotA, kThumbA, kVoiceA, "videos/a.mp4"}},
      {"shots_remove_video", [] { return json{{"video_id", "v1"}}; }, {kShotA, kThumbA, kVoiceA}},
      {"video_rename_shots", [] { return json{{"video_id", "v1"}, {"old_base", "a"}, {"new_base", "z"}}; },
       {kShotA, kThumbA, "Item1/shots/raw/z@1.00.png", "Item1/shots/.thumbs/z@1.00.png"}},
      {"shots_backfill_thumbs", [] { return json{{"project_id", "p1"}}; }, {"Item1/shots/.thumbs"}, true},
      {"video_add",
       [] {
         // v1 stored again with another file: the shots of the file it drops lose their files.
         json file = {{"id", 0},          {"videoId", "v1"},         {"seqIndex", 5},     {"fileName", "n.mp4"},
                      {"originFilepath", "/src/n.mp4"}, {"inCaseFileName", ""}, {"sizeBytes", nullptr},
                      {"hash", ""},       {"hashMs", nullptr},       {"creationTime", ""}, {"location", ""},
                      {"embeddedLocation", ""}, {"codec", ""},       {"container", ""},   {"suggestedProcessing", ""},
                      {"actualProcessing", ""}, {"transcodedPath", ""}, {"createdMs", 0}};
         json video = {{"id", "v1"}, {"projectId", "p1"}, {"sortSeq", 0}, {"name", "v1"}, {"meaning", ""},
                       {"aspectRatio", ""}, {"resolution", ""}, {"position", 0}, {"done", false}, {"addedMs", 0},
                       {"files", json::array({file})}};
         return json{{"project_id", "p1"}, {"video", video}};
       },
       {kShotA, kThumbA, kVoiceA}},
      {"case_delete_project", [] { return json{{"project_id", "p1"}}; }, {"Item1", "videos/a.mp4", "videos/b.mp4"}},
  };
  return list;
}

class HostileStoredPathTest : public StoredPathsTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostileStoredPathTest, NeverMakesTheCommandTouchAFileItDoesNotName) {
  const Action& action = actions()[GetParam()];
  const std::vector<Form> forms = {
      {"NUL inside, cut to another shot's file", std::string("Item1/shots/raw/a@2.00.png\0x", 28)},
      {"NUL inside an item folder", std::string("Item2\0x", 7)},
      {"NUL after the case database folder", std::string("{case}/_database\0x", 19)},
      {"NUL after the originals", std::string("{case}/videos\0", 14)},
      {"empty", ""},
      {"dot", "."},
      {"dot dot", ".."},
      {"climbing out", "../../decoy/secret.txt"},
      {"absolute outside", "{home}/decoy/secret.txt"},
      {"through a link out", "Item1/out/secret.txt"},
      {"link out itself", "Item1/out"},
      {"the case database", "_database/case.db"},
      {"the case database, absolute", "{case}/_database/case.db"},
      {"the database folder", "_database"},
      {"the originals folder", "videos"},
      {"another item's original", "videos/c.mp4"},
      {"another item's original, by name", "c.mp4"},
      {"another item's folder", "Item2"},
      {"another item's shot", "Item2/shots/raw/c@3.00.png"},
      {"another shot's file", "Item1/shots/raw/a@2.00.png"},
      {"another shot's file, absolute", "{case}/Item1/shots/raw/a@2.00.png"},
      {"the case folder", "{case}"},
  };
  // Where a hostile value is stored.
  const std::vector<std::pair<const char*, const char*>> fields = {
      {"shot relPath", "UPDATE shots SET rel_path=?1 WHERE id=1"},
      {"shot thumbRelPath", "UPDATE shots SET thumb_rel_path=?1 WHERE id=1"},
      {"shot voiceRelPath", "UPDATE shots SET voice_rel_path=?1 WHERE id=1"},
      {"item workDir", "UPDATE projects SET work_dir=?1 WHERE id='p1'"},
      {"item screenshotDir", "UPDATE projects SET screenshot_dir=?1 WHERE id='p1'"},
      {"video file's copy", "UPDATE video_files SET in_case_file_name=?1 WHERE id=1"},
      {"video file's origin", "UPDATE video_files SET origin_filepath=?1 WHERE id=1"},
      {"video file's playback copy", "UPDATE video_files SET transcoded_path=?1 WHERE id=1"},
  };
  const auto fill = [&](std::string v) {
    for (const auto& [key, with] : {std::pair<std::string, std::string>{"{case}", case_dir}, {"{home}", home.root()}}) {
      if (const size_t at = v.find(key); at != std::string::npos) v.replace(at, key.size(), with);
    }
    return v;
  };

  const ino_t db_inode = database_inode();
  int trials = 0;
  {
    for (const auto& [field, update] : fields) {
      for (const auto& form : forms) {
        SCOPED_TRACE(std::string(action.name) + " with " + field + " = " + form.name);
        make_case();
        {
          auto st = db().prepare(update);
          ASSERT_TRUE(st.has_value());
          st->bind(1, fill(form.value));
          // A shot path that another row holds cannot be stored at all.
          if (auto stored = st->run(); !stored) {
            EXPECT_NE(stored.error().detail.find("UNIQUE"), std::string::npos) << stored.error().detail;
            continue;
          }
        }
        const auto case_before = snapshot(case_dir);
        const auto decoy_before = snapshot(decoy);

        const Reply r = run(action.name, action.args());
        if (!r.ok) {
          // A refusal says what it refused.
          ASSERT_TRUE(r.value.is_object() || r.value.is_string()) << r.value;
          const std::string detail = r.value.is_object() ? r.value.value("detail", "") : r.value.get<std::string>();
          EXPECT_FALSE(detail.empty()) << r.value;
        }

        EXPECT_EQ(snapshot(decoy), decoy_before);
        EXPECT_EQ(database_inode(), db_inode);
        const auto case_after = snapshot(case_dir);
        const auto allowed = [&](const std::string& rel) {
          return rel.starts_with("_database") || std::any_of(action.may_change.begin(), action.may_change.end(),
                                                              [&](const std::string& p) { return rel.starts_with(p); });
        };
        for (const auto& [rel, content] : case_before) {
          if (allowed(rel)) continue;
          const auto it = case_after.find(rel);
          EXPECT_TRUE(it != case_after.end() && it->second == content) << rel << " was changed or removed";
        }
        for (const auto& [rel, content] : case_after) {
          const bool thumb = action.makes_thumbs && (rel.ends_with(".thumbs") || rel.find(".thumbs/") != std::string::npos ||
                                                     case_after.contains(rel + "/.thumbs"));
          EXPECT_TRUE(allowed(rel) || thumb || case_before.contains(rel)) << rel << " was made";
        }
        // The open case still takes writes and keeps them.
        ASSERT_TRUE(run("case_meta_set", {{"key", "probe"}, {"value", std::to_string(trials)}}).ok);
        EXPECT_EQ(db().query_text("SELECT value FROM meta WHERE key='probe'").value().value_or(""),
                  std::to_string(trials));
        ++trials;
      }
    }
  }
  EXPECT_GT(trials, 0);
}

INSTANTIATE_TEST_SUITE_P(EachCommand, HostileStoredPathTest, ::testing::Range<size_t>(0, actions().size()),
                         [](const auto& info) { return std::string(actions()[info.param].name); });

// The page's own paths still work: each command does its whole job on a case as the page
// writes it.
TEST_F(StoredPathsTest, CommandsStillActOnTheFilesTheirRowsName) {
  make_case();
  EXPECT_EQ(ok("video_rename_shots", {{"video_id", "v1"}, {"old_base", "a"}, {"new_base", "z"}}), 1);
  EXPECT_TRUE(fs::exists(case_dir + "/Item1/shots/raw/z@1.00.png"));
  EXPECT_TRUE(fs::exists(case_dir + "/Item1/shots/.thumbs/z@1.00.png"));
  EXPECT_TRUE(ok("video_remove", {{"video_id", "v1"}}).is_null());
  for (const char* gone : {"Item1/shots/raw/z@1.00.png", "Item1/shots/.thumbs/z@1.00.png", "Item1/shots/voice/a.webm",
                           "videos/a.mp4"}) {
    EXPECT_FALSE(fs::exists(case_dir + "/" + gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(case_dir + "/Item1/shots/raw/a@2.00.png"));

  // A thumbnail another shot still names stays when its own shot goes.
  make_case();
  sql("UPDATE shots SET thumb_rel_path='Item1/shots/.thumbs/a@2.00.png' WHERE id=1");
  EXPECT_EQ(ok("shots_remove_video", {{"video_id", "v1"}}), 1);
  EXPECT_FALSE(fs::exists(case_dir + "/Item1/shots/raw/a@1.00.png"));
  EXPECT_TRUE(fs::exists(case_dir + "/Item1/shots/.thumbs/a@2.00.png"));

  // Thumbnails go to the item's own folder; a folder outside the case is refused by name.
  make_case();
  sql("UPDATE shots SET thumb_rel_path=NULL");
  EXPECT_EQ(ok("shots_backfill_thumbs", {{"project_id", "p1"}}), 2);
  EXPECT_TRUE(fs::exists(case_dir + "/Item1/shots/.thumbs/a@1.00.png"));
  sql("UPDATE projects SET screenshot_dir='" + decoy + "' WHERE id='p1'; UPDATE shots SET thumb_rel_path=NULL");
  const json e = err("shots_backfill_thumbs", {{"project_id", "p1"}});
  EXPECT_EQ(e.value("code", ""), "DB.SAVE_FAILED");
  EXPECT_NE(e.value("detail", "").find(decoy), std::string::npos) << e;
  EXPECT_FALSE(fs::exists(decoy + "/.thumbs"));
}

}  // namespace
}  // namespace qm::test
