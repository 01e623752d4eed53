/*
 * Exercises opening, keying, closing and querying a case database through dispatcher commands, and
 * compares the replies with what lies on disk. The usual path is that open() or a case_open call
 * sets up a connection and records the case folder, further commands work on that pair, and
 * case_close drops both. The file is then looked at from outside, through inspect() or the
 * separate sqlcipher_check program. After a refused or failed open, the tests ask for the folder
 * or a setting to learn which state was left. The table at the end runs commands with no case open
 * and pins their error codes and texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "case_fixture.h"
#include "db/case_files.h"
#include "db/migrate.h"
#include "stream/media_server.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// A failed prepare gives an empty list and a failed step ends the list early, so an error shows up
// as a mismatch in the caller's comparison. Names come sorted, and expected lists must follow that
// order.
std::vector<std::string> table_names(Sqlite& db) {
  std::vector<std::string> out;
  auto st = db.prepare_once("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  while (st && st->step().value_or(false)) out.push_back(st->opt_text(0).value_or(""));
  return out;
}

// Column 1 of a table_info row is the column's name, and rows come in table order. The table name
// is pasted into the SQL text, so pass a plain identifier.
std::vector<std::string> columns(Sqlite& db, const std::string& table) {
  std::vector<std::string> out;
  auto st = db.prepare_once("PRAGMA table_info(" + table + ")");
  while (st && st->step().value_or(false)) out.push_back(st->opt_text(1).value_or(""));
  return out;
}

// Runs a program and answers its exit status and standard output.
std::pair<int, std::string> run_program(const std::string& cmdline) {
  std::string out;
  // popen hands the line to the shell, so callers must quote their arguments and may add
  // redirections. Standard error does not reach the pipe.
  FILE* p = popen(cmdline.c_str(), "r");
  if (!p) return {-1, out};
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose waits for the program and yields a wait status, not an exit code. A program ending with
  // exit(1) gives 1 here; one killed by a signal gives -1, the same as a failed popen.
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string tool(const char* name) { return std::string(QM_TESTS_BUILD_DIR) + "/" + name; }

// Makes a database keyed with another passphrase.
void make_foreign_db(const std::string& case_dir) {
  fs::create_directories(case_dir + "/_database");
  auto db = Sqlite::open(case_dir + "/_database/case.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // A failed ASSERT returns from this helper alone, and the calling test goes on. The macro also
  // requires the function to return void.
  ASSERT_TRUE(db.has_value());
  // SQLCipher needs the key before the first page is read or written. The statements that follow
  // then put encrypted pages into the file, which would stay empty without a write.
  ASSERT_TRUE(db->key("another passphrase").has_value());
  ASSERT_TRUE(db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1);").has_value());
}

TEST_F(CaseTest, NewFolderGetsEncryptedDatabaseAtCurrentSchema) {
  const json snap = open();
  EXPECT_EQ(snap["case"]["id"], "case-1");
  EXPECT_EQ(snap["case"]["name"], "案件A");
  EXPECT_EQ(snap["case"]["alias"], "");
  EXPECT_EQ(snap["case"]["copyVideosToCase"], false);
  EXPECT_TRUE(snap["case"]["lastActiveProjectId"].is_null());
  EXPECT_EQ(snap["case"]["createdMs"], snap["case"]["updatedMs"]);
  for (const char* list : {"projects", "watermarks", "projectWatermarks", "watermarkTemplates", "notes"}) {
    EXPECT_EQ(snap[list], json::array()) << list;
  }

  const std::string file = case_dir + "/_database/case.db";
  ASSERT_TRUE(fs::is_regular_file(file));
  const std::string head = read_file_or_empty(file).substr(0, 16);
  // A plain SQLite file begins with 15 characters of text and a zero byte. The explicit length 16
  // keeps that zero in the string; without it the constructor would stop at 15.
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));

  Sqlite db = inspect();
  EXPECT_EQ(db.query_int("PRAGMA user_version").value(), kSchemaVersion);
  // The list is exact, so a migration that adds or drops a table has to change it too.
  // sqlite_sequence is SQLite's own table, present once some table uses AUTOINCREMENT.
  EXPECT_EQ(table_names(db),
            (std::vector<std::string>{"case_info", "case_notes", "document_draft_history", "document_drafts", "meta",
                                      "project_watermarks", "projects", "shot_annotations", "shot_notes",
                                      "shot_tag_links", "shot_tags", "shots", "sqlite_sequence", "video_categories",
                                      "video_file_trust", "video_files", "videos", "watermark_templates",
                                      "watermarks"}));
  // Order counts as well as names. A column added with ALTER TABLE lands at the end, as setting
  // does here after updated_ms.
  EXPECT_EQ(columns(db, "projects"),
            (std::vector<std::string>{"id", "case_id", "name", "current_video_id", "work_dir", "screenshot_dir",
                                      "out_dir", "scale_counter", "video_sort", "annotate", "dedup", "remark",
                                      "created_ms", "updated_ms", "setting"}));
  EXPECT_EQ(columns(db, "shots"),
            (std::vector<std::string>{"id", "file_id", "rel_path", "thumb_rel_path", "voice_rel_path", "voice_ms",
                                      "time_secs", "name", "layout", "wm_fixed", "wm_applied", "created_ms",
                                      "updated_ms", "featured", "focus_purpose", "focus_note"}));

  // A second open of the same folder reads the same record, not a new one.
  ok("case_close");
  const json again = open();
  EXPECT_EQ(again["case"], snap["case"]);
  EXPECT_EQ(inspect().query_int("SELECT COUNT(*) FROM case_info").value(), 1);
}

TEST_F(CaseTest, SeparateSqlcipherProgramReadsTheDatabaseWithTheDefaultPassphrase) {
  open();
  ok("case_close");
  const std::string db = case_db_path(case_dir);
  // Single quotes keep the shell from splitting or expanding the path and passphrase; neither may
  // contain a single quote itself.
  const auto [status, out] = run_program(tool("sqlcipher_check") + " '" + db + "' '" + kDefaultCaseDbPassphrase + "'");
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("cipher_version=4."), std::string::npos) << out;
  // This version is a literal, unlike the kSchemaVersion check above, so it must be edited
  // whenever the schema version goes up.
  EXPECT_NE(out.find("user_version=29\n"), std::string::npos) << out;
  EXPECT_NE(out.find("table=case_info\n"), std::string::npos) << out;

  const auto wrong = run_program(tool("sqlcipher_check") + " '" + db + "' 'not the passphrase' 2>/dev/null");
  EXPECT_EQ(wrong.first, 1);
}

TEST_F(CaseTest, PassphraseComesFromTheSetting) {
  {
    // The setting has to cover the open that creates the file, since that passphrase encrypts it.
    // The braces end its scope before the second open below.
    EnvGuard pass("QUILLMARK_CASE_DB_PASSPHRASE", "a setting of this installation");
    open();
    ok("case_close");
    const auto [status, out] =
        run_program(tool("sqlcipher_check") + " '" + case_db_path(case_dir) + "' 'a setting of this installation'");
    EXPECT_EQ(status, 0) << out;
  }
  // With the default passphrase the same file does not open.
  const json e = err("case_open", {{"path", case_dir}});
  EXPECT_EQ(e["code"], "DB.OPEN_FAILED");
}

TEST_F(CaseTest, WrongPassphraseFailsAtTheFirstReadAndLeavesNoCaseOpen) {
  const std::string foreign = home.root() + "/cases/foreign";
  make_foreign_db(foreign);
  const json e = err("case_open", {{"path", foreign}});
  EXPECT_EQ(e["code"], "DB.OPEN_FAILED");
  // SQLCipher accepts a key without testing it; a wrong one shows when a page is first read. Here
  // that happens while switching to WAL, hence this prefix.
  EXPECT_TRUE(e["detail"].get<std::string>().starts_with("设置 WAL 失败: ")) << e.dump();
  EXPECT_EQ(err("case_dir_get")["code"], "DB.NOT_OPEN");
  open();  // a good folder opens afterwards
}

TEST_F(CaseTest, SecondOpenIsRefusedAndTheOpenCaseStays) {
  open();
  const std::string other = home.root() + "/cases/other";
  // The refusal is the same for the folder already open and for a different one.
  for (const std::string& dir : {case_dir, other}) {
    const json e = err("case_open", {{"path", dir}});
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ(e, (json{{"code", "DB.OPEN_FAILED"}, {"detail", "已有打开的数据库，请先关闭"}}));
  }
  EXPECT_EQ(ok("case_dir_get"), case_dir);
  // The refusal comes before any folder is created, and the write below shows that the first
  // connection still works.
  EXPECT_FALSE(fs::exists(other));
  ok("case_meta_set", {{"key", "k"}, {"value", "v"}});
}

TEST_F(CaseTest, CloseCheckpointsTheLogAndForgetsTheCase) {
  open();
  // Twenty values of 500 bytes put about 10,000 bytes through the log, so it cannot be empty when
  // its size is checked.
  for (int i = 0; i < 20; ++i) ok("case_meta_set", {{"key", "k" + std::to_string(i)}, {"value", std::string(500, 'x')}});
  const std::string wal = case_db_path(case_dir) + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  EXPECT_GT(fs::file_size(wal), 0u);
  EXPECT_TRUE(ok("case_close").is_null());
  // SQLite may delete the log when the last connection closes or leave it at zero length; both
  // count. The 20 rows read next must therefore come from the main file.
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  EXPECT_EQ(inspect().query_int("SELECT COUNT(*) FROM meta").value(), 20);

  // The folder and the connection have separate messages, so both are asked for after the close.
  EXPECT_EQ(err("case_dir_get"), (json{{"code", "DB.NOT_OPEN"}, {"detail", "案件目录未记录，请先打开案件"}}));
  EXPECT_TRUE(ok("case_close").is_null());  // closing with nothing open is no failure
  EXPECT_EQ(err("case_meta_get", {{"key", "k1"}})["detail"], "没有打开的数据库，请先打开案件");
}

TEST_F(CaseTest, LegacyDatabaseNameIsUsedOnlyWhenItIsTheOnlyFile) {
  const std::string legacy_case = home.root() + "/cases/legacy";
  fs::create_directories(legacy_case + "/_database");
  {
    // The old file is built directly, without case_open, which would create case.db. The braces
    // close this handle before the dispatcher opens the same file.
    auto db = open_case_db(legacy_case + "/_database/案件.db", false);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(run_migration_steps(*db, 0, kSchemaVersion).has_value());
    // The id 'old' marks this record: a newly created database would answer case-1 instead.
    ASSERT_TRUE(db->exec("INSERT INTO case_info (id,name,created_ms,updated_ms) VALUES ('old','旧名',1,1)").has_value());
  }
  EXPECT_EQ(case_db_path(legacy_case), legacy_case + "/_database/案件.db");
  EXPECT_EQ(open(legacy_case)["case"]["id"], "old");
  EXPECT_FALSE(fs::exists(legacy_case + "/_database/case.db"));
  ok("case_close");

  // Once case.db exists it wins; a folder named case.db does not count.
  fs::create_directories(legacy_case + "/_database/case.db");
  EXPECT_EQ(case_db_path(legacy_case), legacy_case + "/_database/案件.db");
  fs::remove(legacy_case + "/_database/case.db");
  // A zero-length file already counts as existing. SQLite treats it as a new database, so the open
  // below creates case-1 and the old record is not consulted.
  write_file(legacy_case + "/_database/case.db", "");
  EXPECT_EQ(case_db_path(legacy_case), legacy_case + "/_database/case.db");
  EXPECT_EQ(open(legacy_case)["case"]["id"], "case-1");
}

TEST_F(CaseTest, FolderTextIsKeptAsSentAndBecomesAWriteRoot) {
  // On POSIX a backslash is an ordinary file name character, so this is a single folder named
  // with\back\slashes. The case name still splits at it and gives "slashes".
  const std::string dir = home.root() + "/cases/with\\back\\slashes/";
  const json snap = open(dir);
  // The default name is the last component, "\" counting as a separator as in any stored path.
  EXPECT_EQ(snap["case"]["name"], "slashes");
  EXPECT_EQ(ok("case_dir_get"), dir);
  const auto roots = write_roots();
  // The write root is the canonical path, while case_dir_get returns the text as sent, trailing
  // slash included.
  EXPECT_NE(std::find(roots.begin(), roots.end(), fs::canonical(dir).string()), roots.end());
}

TEST_F(CaseTest, PathThatReadsAsUriIsRefused) {
  // SQLite can read a name starting with "file:" as a URI whose parameters choose the VFS, and
  // unix-none does no file locking. The text does not begin with a slash, so the absolute path
  // check stops it.
  const json e = err("case_open", {{"path", "file:" + case_dir + "?vfs=unix-none"}});
  EXPECT_EQ(e["code"], "DB.OPEN_FAILED");
  EXPECT_EQ(e["detail"], "路径不是绝对路径") << e.dump();
  EXPECT_EQ(err("case_dir_get")["code"], "DB.NOT_OPEN");
}

TEST_F(CaseTest, SnapshotFailureClosesTheCase) {
  open();
  ok("case_close");
  // The column accepts NULL but the snapshot reader does not, so the open fails only after the
  // database itself has been opened.
  ASSERT_TRUE(inspect().exec("UPDATE case_info SET alias=NULL").has_value());
  const json e = err("case_open", {{"path", case_dir}});
  EXPECT_EQ(e["code"], "DB.OPEN_FAILED");
  EXPECT_NE(e["detail"].get<std::string>().find("alias"), std::string::npos) << e.dump();
  // The page was given no case, and the backend keeps none open either.
  EXPECT_EQ(err("case_dir_get")["code"], "DB.NOT_OPEN");
  EXPECT_EQ(err("case_meta_get", {{"key", "k"}})["detail"], "没有打开的数据库，请先打开案件");
  ASSERT_TRUE(inspect().exec("UPDATE case_info SET alias=''").has_value());
  EXPECT_EQ(open()["case"]["alias"], "");
}

TEST_F(CaseTest, SnapshotKeysComeInTheirOrder) {
  const json snap = open();
  std::vector<std::string> keys;
  for (const auto& [k, v] : snap.items()) keys.push_back(k);
  // Alphabetical order would put notes second, so this comparison notices a reply whose keys were
  // sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"case", "projects", "watermarks", "projectWatermarks",
                                            "watermarkTemplates", "notes"}));
}

// Four clients open, close and read one case at once: every answer is a success or the
// refusal of an open while a case is open; afterwards the connection and the folder agree.
TEST_F(CaseTest, ConcurrentOpensClosesAndReadsAnswerOnlyTheirOwnOutcomes) {
  const std::string lib = home.root() + "/cases";
  open();
  ok("case_close");
  // Apart from case_open, these commands must succeed whether or not a case is open at that
  // moment, because the loop accepts no other refusal.
  const std::vector<std::pair<std::string, json>> calls = {
      {"case_open", {{"path", case_dir}}},
      {"case_close", json::object()},
      {"case_stats", {{"case_dir", case_dir}}},
      {"case_scan", {{"root", lib}}},
  };
  constexpr int kRounds = 300;
  std::mutex mu;
  std::vector<std::string> unexpected;
  std::vector<std::thread> clients;
  for (size_t c = 0; c < calls.size(); ++c) {
    // c is captured by value because the loop changes it while earlier threads run. The rest is
    // shared by reference and outlives the threads, which are joined below.
    clients.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        // Each client starts at a different command and moves on by one: round 0 runs commands 0,
        // 1, 2, 3 and round 1 runs 1, 2, 3, 0. Over 300 rounds a client sends each command 75
        // times.
        const auto& [cmd, args] = calls[(c + static_cast<size_t>(round)) % calls.size()];
        const Reply r = run(cmd, args);
        if (r.ok || r.value == json{{"code", "DB.OPEN_FAILED"}, {"detail", "已有打开的数据库，请先关闭"}}) continue;
        // The lock covers only the list of failures; taking it around run() would serialise the
        // calls and defeat the test.
        std::lock_guard lock(mu);
        unexpected.push_back(cmd + ": " + r.value.dump());
      }
    });
  }
  for (auto& t : clients) t.join();
  // gtest evaluates the streamed values only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected answers, first: " << unexpected.front();
  // Open or closed, the two halves of the open case agree.
  const Reply dir = run("case_dir_get");
  const Reply meta = run("case_meta_get", {{"key", "k"}});
  EXPECT_EQ(dir.ok, meta.ok) << dir.value.dump() << " / " << meta.value.dump();
  // Closing succeeds in either state, so the final open starts from a known point whatever the
  // threads left behind.
  ok("case_close");
  open();
  ok("case_close");
}

struct NoCaseCase {
  const char* cmd;
  json args;
  const char* code;
  const char* detail;
};

// No case is opened before the command runs, so the reply shows which error it gives in that
// state.
class NoOpenCase : public CaseTest, public ::testing::WithParamInterface<NoCaseCase> {};

TEST_P(NoOpenCase, AnswersItsOwnCode) {
  const auto& c = GetParam();
  EXPECT_EQ(err(c.cmd, c.args), (json{{"code", c.code}, {"detail", c.detail}}));
}

// A command answers with the text for whichever half it misses first: the connection here, the
// folder below. The project commands in the table that store or resolve paths report the folder.
const char* kNoDb = "没有打开的数据库，请先打开案件";
const char* kNoDir = "案件目录未记录，请先打开案件";

// The record has to pass the argument check, or the reply would be a plain-text refusal instead of
// a database error. lastActiveProjectId is absent because it may be omitted.
json any_info() {
  return {{"id", "case-1"}, {"name", "n"},       {"alias", ""},         {"caseNumber", ""},  {"caseNumber2", ""},
          {"caseType", ""}, {"lawFirm", ""},     {"lawyer", ""},        {"opposingParty", ""}, {"applicant", ""},
          {"applicantRole", ""}, {"thirdParty", ""}, {"court", ""},     {"amount", ""},       {"status", ""},
          {"openedAt", ""}, {"closedAt", ""},    {"remark", ""},        {"copyVideosToCase", false},
          {"createdMs", 1}, {"updatedMs", 1}};
}

json any_note() {
  return {{"id", 0}, {"caseId", "case-1"}, {"noteDate", ""}, {"author", ""}, {"content", "c"},
          {"createdMs", 0}, {"updatedMs", 0}};
}

// The command doubles as the test name. gtest wants such names unique and made of letters, digits
// and underscores, so a second row for one command needs a different naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Commands, NoOpenCase,
    ::testing::Values(
        NoCaseCase{"case_meta_get", {{"key", "k"}}, "DB.READ_FAILED", kNoDb},
        NoCaseCase{"case_meta_set", {{"key", "k"}, {"value", "v"}}, "DB.SAVE_FAILED", kNoDb},
        NoCaseCase{"case_save_info", {{"info", any_info()}}, "DB.SAVE_FAILED", kNoDb},
        NoCaseCase{"case_save_project", {{"project", project_record("p", "/c", "P")}}, "DB.SAVE_FAILED", kNoDir},
        NoCaseCase{"project_patch", {{"project_id", "p"}, {"patch", json::object()}}, "DB.SAVE_FAILED", kNoDir},
        NoCaseCase{"case_delete_project", {{"project_id", "p"}}, "DB.DELETE_FAILED", kNoDir},
        NoCaseCase{"case_save_note", {{"note", any_note()}}, "DB.SAVE_FAILED", kNoDb},
        NoCaseCase{"case_delete_note", {{"note_id", 1}}, "DB.DELETE_FAILED", kNoDb},
        NoCaseCase{"case_save_watermarks", {{"case_id", "case-1"}, {"items", json::array()}}, "DB.SAVE_FAILED", kNoDb},
        NoCaseCase{"project_save_watermarks", {{"project_id", "p"}, {"overrides", json::array()}}, "DB.SAVE_FAILED",
                   kNoDb},
        NoCaseCase{"project_save_watermark_templates", {{"project_id", "p"}, {"templates", json::array()}},
                   "DB.SAVE_FAILED", kNoDb},
        NoCaseCase{"case_dir_get", json::object(), "DB.NOT_OPEN", kNoDir}),
    [](const auto& info) { return std::string(info.param.cmd); });

}  // namespace
}  // namespace qm::test
