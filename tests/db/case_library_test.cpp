// Case folders besides the open case: scanning the library, validating, the copy setting,
// copying, importing and exporting case folders, listing and copying their videos.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "case_fixture.h"
#include "db/case_library.h"
#include "ipc/command.h"
#include "ipc/dispatcher.h"
#include "ipc/job.h"
#include "platform/fs.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Returns the path so that a test can create a file and name it in one expression. Missing parent
// folders are created on the way.
std::string make(const std::string& path, const std::string& bytes = "x") {
  fs::create_directories(fs::path(path).parent_path());
  write_file(path, bytes);
  return path;
}

//! The least a case database holds for the library to read it: a case record (or none).
void make_case_db(const std::string& db_path, const std::string& values) {
  // The values are put into the INSERT as SQL text, so strings need their own quotes; an empty
  // argument leaves the table without a row. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  fs::create_directories(fs::path(db_path).parent_path());
  auto db = open_case_db(db_path, false);
  ASSERT_TRUE(db.has_value());
  // Created without IF NOT EXISTS, so a second call for the same path fails.
  ASSERT_TRUE(db->exec("CREATE TABLE case_info (name TEXT, created_ms INTEGER, copy_videos_to_case INTEGER)"));
  if (!values.empty()) {
    ASSERT_TRUE(db->exec("INSERT INTO case_info VALUES (" + values + ")"));
  }
}

class LibraryTest : public CaseTest {
 protected:
  // Only the path is set here. The folder comes into being with the first file a test puts below
  // it.
  std::string lib = home.root() + "/library";
};

TEST_F(LibraryTest, ScanReadsEachCaseFolderAndFallsBackToItsName) {
  // The library folder does not exist yet, and scanning it gives an empty list, not an error.
  EXPECT_EQ(ok("case_scan", {{"root", lib}}), json::array());
  make(lib + "/stray.txt");
  fs::create_directories(lib + "/no-database");
  EXPECT_EQ(ok("case_scan", {{"root", lib}}), json::array());

  // These folders cover the sources of a name in turn: the current file name, the older one, and
  // both together, where case.db wins and "old" must not appear.
  make_case_db(lib + "/甲/_database/case.db", "'甲案', 5, 0");
  make_case_db(lib + "/legacy/_database/案件.db", "'旧案', 6, 0");
  make_case_db(lib + "/both/_database/case.db", "'new', 7, 0");
  make_case_db(lib + "/both/_database/案件.db", "'old', 8, 0");
  // The fallback replaces the name and the time together. An empty name loses its valid time 9 and
  // a negative time loses its valid name "neg"; both folders are listed under their own name with
  // time 0.
  make_case_db(lib + "/empty-name/_database/case.db", "'', 9, 0");
  make_case_db(lib + "/negative/_database/case.db", "'neg', -1, 0");
  make_case_db(lib + "/no-row/_database/case.db", "");
  make(lib + "/foreign/_database/case.db", "not a database at all");
  {
    // For this block the database is keyed with another passphrase, so the scan below can't open
    // it and must still list its folder.
    EnvGuard other("QUILLMARK_CASE_DB_PASSPHRASE", "another");
    make_case_db(lib + "/other-key/_database/case.db", "'secret', 10, 0");
  }
  // Each value is the expected name and creation time of the folder used as key.
  const std::map<std::string, json> expected = {
      {"甲", {"甲案", 5}},          {"legacy", {"旧案", 6}},  {"both", {"new", 7}},
      {"empty-name", {"empty-name", 0}}, {"negative", {"negative", 0}}, {"no-row", {"no-row", 0}},
      {"foreign", {"foreign", 0}},   {"other-key", {"other-key", 0}}};
  json want = json::array();
  // The expected array is built in the order listing returns the folders, and the comparison below
  // is sensitive to order. The stray file and the folder without a database are skipped because
  // they are not in the map.
  for (const auto& name : listing(lib)) {
    if (!expected.contains(name)) continue;
    const json& e = expected.at(name);
    want.push_back({{"dir", lib + "/" + name}, {"name", e[0]}, {"createdMs", e[1]}});
  }
  EXPECT_EQ(ok("case_scan", {{"root", lib}}), want);
}

TEST_F(LibraryTest, ScanDerivesTheKeysOfItsDatabasesOnceAndReadsSaltsOnlyFromEncryptedFiles) {
  std::vector<KdfSalt> salts;
  for (int i = 0; i < 11; ++i) {
    const std::string db = lib + "/case" + std::to_string(i) + "/_database/case.db";
    make_case_db(db, "'c" + std::to_string(i) + "', " + std::to_string(100 + i) + ", 0");
    const auto salt = case_db_salt(db);
    ASSERT_TRUE(salt.has_value()) << db;
    salts.push_back(*salt);
  }
  // Made here with a salt the engine drew: no key is known yet.
  EXPECT_EQ(case_keys_missing(salts).size(), salts.size());
  const json listed = ok("case_scan", {{"root", lib}});
  ASSERT_EQ(listed.size(), salts.size());
  for (const json& e : listed) {
    // Skips "/case", five characters, to get the number: a folder ending in /case10 gives "10",
    // and so the name c10 and the time 110. Reading it from the folder makes the check independent
    // of the order of the list.
    const std::string n = e["dir"].get<std::string>().substr(lib.size() + 5);
    EXPECT_EQ(e["name"], "c" + n) << e;
    EXPECT_EQ(e["createdMs"], 100 + std::stoi(n)) << e;
  }
  // The scan was the only step in between, so it must have left a key for each of the eleven
  // salts.
  EXPECT_EQ(case_keys_missing(salts), std::vector<KdfSalt>{});

  // Files that hold no salt: a plain database, one shorter than a salt, none at all.
  {
    // An unencrypted SQLite file starts with a fixed 16-byte header text where an encrypted one
    // has its salt, and that text must not be taken for one.
    auto plain = Sqlite::open(lib + "/plain.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(plain->exec("CREATE TABLE t (x)"));
  }
  EXPECT_FALSE(case_db_salt(lib + "/plain.db").has_value());
  // One byte less than a salt needs. The sixteen-byte case below is the other side of that
  // boundary: there the first 16 bytes are returned, although the file is no database.
  EXPECT_FALSE(case_db_salt(make(lib + "/short.db", std::string(15, 's'))).has_value());
  EXPECT_FALSE(case_db_salt(lib + "/missing.db").has_value());
  const std::string head = "0123456789abcdef";
  const auto salt = case_db_salt(make(lib + "/sixteen.db", head + "rest"));
  ASSERT_TRUE(salt.has_value());
  EXPECT_EQ(std::string(salt->begin(), salt->end()), head);
}

TEST_F(LibraryTest, StartDerivesTheKeysOfTheLibraryListedLast) {
  std::vector<KdfSalt> salts;
  for (int i = 0; i < 3; ++i) {
    const std::string db = lib + "/case" + std::to_string(i) + "/_database/case.db";
    make_case_db(db, "'c', 1, 0");
    salts.push_back(case_db_salt(db).value());
  }
  // The cache is emptied by asking for the keys under a different passphrase. The answer itself is
  // of no interest; the assertions that follow a call check that the keys are really gone.
  const auto new_run = [&] {  // forgets every key, as a new run starts with none
    test::EnvGuard other("QUILLMARK_CASE_DB_PASSPHRASE", "another installation");
    (void)case_keys_missing(salts);
  };
  ASSERT_EQ(warm_case_library_keys().wait_for(std::chrono::seconds(60)), std::future_status::ready);  // no library listed yet: nothing to derive
  EXPECT_EQ(case_keys_missing(salts).size(), salts.size());

  // This listing finds cases, so its folder becomes the one that the warm-up works on. The empty
  // listing after it must not take its place, or the warm-up would derive nothing.
  ASSERT_EQ(ok("case_scan", {{"root", lib}}).size(), salts.size());
  fs::create_directories(home.root() + "/elsewhere");
  EXPECT_EQ(ok("case_scan", {{"root", home.root() + "/elsewhere"}}), json::array());  // lists no case: not kept
  new_run();
  ASSERT_EQ(case_keys_missing(salts).size(), salts.size());
  // Waits for the background work with a bound, so the check below sees its finished result and
  // not a state in between.
  ASSERT_EQ(warm_case_library_keys().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(case_keys_missing(salts), std::vector<KdfSalt>{});

  // A listing of that folder while the start is at work waits for it and lists as ever.
  new_run();
  const auto warming = warm_case_library_keys();
  EXPECT_EQ(ok("case_scan", {{"root", lib}}).size(), salts.size());
  // A wait of zero seconds only asks whether the work is done. It must be by the time the scan has
  // returned, which shows that the scan waited for it.
  EXPECT_EQ(warming.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(LibraryTest, ValidateAndCopySettingReportWhatTheFolderHolds) {
  // Uses run and not ok or err, since the expectations look at the value alone: an object with
  // code and detail describes a problem, null means a valid case.
  const auto validate = [&](const std::string& dir) { return run("case_validate", {{"case_dir", dir}}); };
  fs::create_directories(lib + "/empty");
  EXPECT_EQ(validate(lib + "/empty").value,
            (json{{"code", "DB.NOT_A_CASE_DB"}, {"detail", "缺少案件数据库（_database/case.db）"}}));
  make(lib + "/text/_database/case.db", "plain text");
  const json bad = validate(lib + "/text").value;
  EXPECT_EQ(bad["code"], "DB.OPEN_FAILED");
  EXPECT_TRUE(bad["detail"].get<std::string>().starts_with("案件库格式无法识别: ")) << bad;
  make_case_db(lib + "/no-row/_database/case.db", "");
  EXPECT_EQ(validate(lib + "/no-row").value, (json{{"code", "DB.NO_CASE_INFO"}, {"detail", "案件库中没有案件信息"}}));
  // An empty name and an unset copy flag do not make a case invalid. The same folder then shows
  // that an unset flag reads as false.
  make_case_db(lib + "/good/_database/case.db", "'', 1, NULL");
  EXPECT_TRUE(ok("case_validate", {{"case_dir", lib + "/good"}}).is_null());

  EXPECT_EQ(ok("case_copy_setting", {{"case_dir", lib + "/good"}}), false);
  for (const char* flag : {"0", "1", "7"}) {
    make_case_db(lib + "/flag" + flag + "/_database/case.db", std::string("'n', 1, ") + flag);
    // Zero is the only one of these flags that reads as false; 7 counts as set just like 1.
    EXPECT_EQ(ok("case_copy_setting", {{"case_dir", lib + "/flag" + flag}}), std::string(flag) != "0") << flag;
  }
  // The same folder that validation reports as DB.NOT_A_CASE_DB gives DB.READ_FAILED here, because
  // this command fails on opening the database.
  const json missing = err("case_copy_setting", {{"case_dir", lib + "/empty"}});
  EXPECT_EQ(missing["code"], "DB.READ_FAILED");
  EXPECT_TRUE(missing["detail"].get<std::string>().starts_with("打开案件库失败: ")) << missing;
  const json no_row = err("case_copy_setting", {{"case_dir", lib + "/no-row"}});
  EXPECT_TRUE(no_row["detail"].get<std::string>().starts_with("读取案件设置失败: ")) << no_row;
}

// One refused copy target and the message expected for it. The target is kept as a pattern because
// the test's own folder is not known when the table is built.
struct Guard {
  // Becomes the last part of the test's name, so it must be unique within the table and consist of
  // letters and digits.
  const char* name;
  std::string dst;  // below the source folder "src" of the test's own folder; "@" stands for the folder
  // The start of the expected detail; the test appends the target path to it.
  const char* text;
};

// Repeats the members of CaseTest because it needs the parameterised base class instead. The order
// of declaration matters: app is built from host, so host must come first.
class CopyGuards : public ::testing::TestWithParam<Guard> {
 protected:
  IsolatedHome home;
  NullHost host;
  App app{host};
};

TEST_P(CopyGuards, RefuseBeforeAnythingIsWritten) {
  const std::string root = home.root() + "/c";
  make(root + "/src/a.txt");
  std::string dst = GetParam().dst;
  // Replaces the leading "@" with the folder, so "@/src/../src" keeps its dots and a trailing
  // slash survives. The command has to see these spellings as they are.
  if (dst.starts_with("@")) dst = root + dst.substr(1);
  const Reply r = call(app, "copy_dir_recursive", {{"src", root + "/src"}, {"dst", dst}});
  ASSERT_FALSE(r.ok);
  // The message must quote the target exactly as it was passed, not in a normalised form, even
  // though the comparison has to see through the spelling.
  EXPECT_EQ(r.value, (json{{"code", "FILE.COPY_FAILED"}, {"detail", GetParam().text + dst}})) << r.value;
  // The source still holds its single file, so not even the folders leading to a deeper target
  // were created.
  EXPECT_EQ(listing(root + "/src"), std::vector<std::string>{"a.txt"});
}

// Three spellings of the source folder itself and two targets inside it. The last target has
// parents that don't exist yet, so the check can't depend on finding them on disk.
INSTANTIATE_TEST_SUITE_P(
    Library, CopyGuards,
    ::testing::Values(Guard{"SameFolder", "@/src", "目标目录不能与源目录相同: "},
                      Guard{"SameFolderWithTrailingSlash", "@/src/", "目标目录不能与源目录相同: "},
                      Guard{"SameFolderThroughDotDot", "@/src/../src", "目标目录不能与源目录相同: "},
                      Guard{"DirectlyInside", "@/src/copy", "目标目录不能位于源目录内: "},
                      Guard{"DeeperInsideNotYetMade", "@/src/new/deeper/copy", "目标目录不能位于源目录内: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, SourceIsAFileNamesTheSource) {
  make(lib + "/plain.txt");
  EXPECT_EQ(err("copy_dir_recursive", {{"src", lib + "/plain.txt"}, {"dst", lib + "/out"}})["detail"],
            "源不是目录: " + lib + "/plain.txt");
}

TEST_F(LibraryTest, CopyReplacesSameNamesKeepsOthersAndNeverWritesThroughLinks) {
  // The steps below fill both sides first and copy once, so a single run has to replace, keep and
  // skip at the same time.
  const std::string src = lib + "/src", dst = home.root() + "/export/case";
  make(src + "/_database/case.db", "db");
  make(src + "/_database/case.db-shm", "shm");
  make(src + "/_database/案件.db-shm", "legacy shm");
  make(src + "/item/shots/a.png", "new png");
  make(src + "/item/output/doc.pdf", "12345");
  // Links in the source are not copied and don't count in the totals; the checks further down look
  // for both names in the target.
  fs::create_symlink("/etc/hostname", src + "/item/link-to-file");
  fs::create_directory_symlink("/etc", src + "/item/link-to-dir");
  // What the target already holds: a file of the same name, another file, and links where the
  // copy will put a file and a folder.
  make(dst + "/item/shots/a.png", "old png");
  make(dst + "/item/keep.txt", "kept");
  TempDir outside;
  // The target has a link to a file where the source has the folder "output". The link is made
  // while its file is still missing, and the next line creates that file.
  ASSERT_EQ(symlink(outside.file("victim.pdf").c_str(), (dst + "/item/output").c_str()), 0);
  make(outside.file("victim.pdf"), "victim");
  fs::create_directory_symlink(outside.path(), dst + "/_database");

  const json totals = ok("copy_dir_recursive", {{"src", src}, {"dst", dst}});
  // Counted are case.db with 2 bytes, case.db-shm with 3, a.png with 7 and doc.pdf with 5: four
  // files and 17 bytes. The older database's shm file and the two links are left out.
  EXPECT_EQ(totals, (json{{"files", 4}, {"bytes", 2 + 3 + 7 + 5}}));
  EXPECT_EQ(read_file_or_empty(dst + "/item/shots/a.png"), "new png");
  EXPECT_EQ(read_file_or_empty(dst + "/item/keep.txt"), "kept");
  EXPECT_EQ(read_file_or_empty(dst + "/item/output/doc.pdf"), "12345");
  // symlink_status does not follow links, so this holds only if a real folder has taken the link's
  // place.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dst + "/_database")));
  EXPECT_TRUE(fs::exists(dst + "/_database/case.db-shm"));
  EXPECT_FALSE(fs::exists(dst + "/_database/案件.db-shm"));
  // Looks at the name itself. A plain exists would follow a link and could miss one that points
  // nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/item/link-to-file")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/item/link-to-dir")));
  // Had the copy followed either link, a new file would appear in this folder or the victim's
  // content would have changed.
  EXPECT_EQ(listing(outside.path()), std::vector<std::string>{"victim.pdf"});
  EXPECT_EQ(read_file_or_empty(outside.file("victim.pdf")), "victim");
}

TEST_F(LibraryTest, FailedImportRemovesTheFolderItCreated) {
  std::string deep = lib + "/src";
  // A chain of 65 nested folders is deeper than the copy allows, so it fails after it has already
  // created part of the target.
  for (int i = 0; i < 65; ++i) deep += "/d";
  make(deep + "/f.txt");
  const std::string dst = home.root() + "/new-library/imported";
  const json e = err("copy_dir_recursive", {{"src", lib + "/src"}, {"dst", dst}});
  EXPECT_EQ(e["code"], "FILE.COPY_FAILED");
  EXPECT_TRUE(e["detail"].get<std::string>().starts_with("目录嵌套过深，中止复制: ")) << e;
  // Checks the parent, not just the target: new-library did not exist before either, so the
  // clean-up has to remove the parents made for this copy too.
  EXPECT_FALSE(fs::exists(home.root() + "/new-library"));

  // A target that was there before stays, with what the copy managed to put in it.
  fs::create_directories(dst);
  EXPECT_EQ(err("copy_dir_recursive", {{"src", lib + "/src"}, {"dst", dst}})["code"], "FILE.COPY_FAILED");
  EXPECT_TRUE(fs::exists(dst + "/d"));
}

//! A real case with its files' rows, closed again.
class ArchiveTest : public LibraryTest {
 protected:
  std::string outside = home.root() + "/sources";

  // One row of video_files as the page sends it. An empty origin or an empty in_case stands for a
  // missing path, and the tests combine the two to get rows with a source, a copy, both or neither
  // usable.
  json file(const std::string& origin, const std::string& in_case, const std::string& name, int seq) {
    json f = {{"id", 0},          {"videoId", "v"},     {"seqIndex", seq},       {"fileName", name},
              {"originFilepath", origin}, {"inCaseFileName", in_case}, {"hash", ""}, {"creationTime", ""},
              {"location", ""},   {"embeddedLocation", ""}, {"codec", ""},       {"container", ""},
              {"suggestedProcessing", ""}, {"actualProcessing", ""}, {"transcodedPath", ""}, {"createdMs", 0}};
    return f;
  }

  // Needs an open case. The item is saved before the video because the video refers to it by its
  // id p1; the files become the rows of that one video.
  void store(const json& files) {
    ok("case_save_project", {{"project", project_record("p1", case_dir, "Item1")}});
    ok("video_add", {{"project_id", "p1"},
                     {"video", {{"id", "v"}, {"projectId", "p1"}, {"sortSeq", 0}, {"name", "v"}, {"meaning", ""},
                                {"aspectRatio", ""}, {"resolution", ""}, {"position", 0}, {"done", false},
                                {"addedMs", 0}, {"files", files}}}});
  }

  // Joins the rows into one text such as "/x/a.mp4>a.mp4 ; /x/b.mp4>", so one comparison covers
  // their number, order and both paths. The inner query sorts by id to keep the order of
  // insertion.
  std::string rows(Sqlite& db) {
    return db.query_text("SELECT group_concat(origin_filepath || '>' || in_case_file_name, ' ; ') FROM "
                         "(SELECT * FROM video_files ORDER BY id)")
        ->value_or("");
  }
};

TEST_F(ArchiveTest, ExportCarriesTheSourceVideosAndPointsTheCopyAtThem) {
  open();
  const std::string a = make(outside + "/a.mp4", "aaaa");
  const std::string b = make(outside + "/b.mp4", "bbbbbb");
  make(case_dir + "/videos/in.mp4", "in-case");
  make(outside + "/escape.mp4", "never read through the originals folder");
  // Five rows for five situations: a plain source, a source that is gone, a second file with the
  // name a.mp4, a file known only inside the case, and a row whose two names try to leave the
  // videos folder.
  store(json::array({file(a, "", "a.mp4", 0), file(outside + "/gone.mp4", "", "gone.mp4", 1),
                     file(b, "", "a.mp4", 2), file("", "in.mp4", "in.mp4", 3),
                     file(b, "../../../sources/escape.mp4", "../b.mp4", 4)}));
  ok("case_close");
  const std::string dest = home.root() + "/export/案件A";

  const json r = ok("archive_case_with_videos", {{"src_case_dir", case_dir}, {"dest_case_dir", dest},
                                                 {"remove_source", false}});
  // The missing source is not counted, which leaves four videos. Their bytes are 4 + 6 + 7 + 6 =
  // 23, with b.mp4 counted twice because two rows refer to it.
  EXPECT_EQ(r, (json{{"videoCount", 4}, {"videoBytes", 4 + 6 + 7 + 6}, {"removedSource", false}}));
  EXPECT_EQ(read_file_or_empty(dest + "/videos/a.mp4"), "aaaa");
  EXPECT_EQ(read_file_or_empty(dest + "/videos/a(1).mp4"), "bbbbbb");
  EXPECT_EQ(read_file_or_empty(dest + "/videos/in.mp4"), "in-case");  // with the tree
  // The folder copy has already brought in.mp4, so the name is taken when that row's turn comes
  // and its video is copied again as in(1).mp4.
  EXPECT_EQ(read_file_or_empty(dest + "/videos/in(1).mp4"), "in-case");
  // The name "../b.mp4" is reduced to its last part, and the content comes from the row's source
  // and not from escape.mp4.
  EXPECT_EQ(read_file_or_empty(dest + "/videos/b.mp4"), "bbbbbb");
  auto db = inspect(dest);
  // The missing file's row keeps its old path and an empty name in the case. The row that had no
  // source gets the path of the file in the original case folder.
  EXPECT_EQ(rows(db), a + ">a.mp4 ; " + outside + "/gone.mp4> ; " + b + ">a(1).mp4 ; " + case_dir +
                          "/videos/in.mp4>in(1).mp4 ; " + b + ">b.mp4");
  // Only the copy is switched to using videos from its own folder; the source case keeps its
  // setting, as the next check shows.
  EXPECT_EQ(db.query_int("SELECT copy_videos_to_case FROM case_info")->value_or(-1), 1);
  auto src_db = inspect();
  EXPECT_EQ(src_db.query_int("SELECT copy_videos_to_case FROM case_info")->value_or(-1), 0);
  EXPECT_EQ(listing(outside).size(), 3u);
}

TEST_F(ArchiveTest, ExportOfTheOpenCaseCarriesItsLatestWritesInTheDatabaseFile) {
  open();
  store(json::array());
  // The case stays open after this write, so the note may still be in the write-ahead log when the
  // copy starts.
  ok("case_save_note", {{"note", {{"id", 0}, {"caseId", "case-1"}, {"noteDate", ""}, {"author", ""},
                                  {"content", "last word"}, {"createdMs", 0}, {"updatedMs", 0}}}});
  const std::string copy = home.root() + "/export/plain";
  ok("copy_dir_recursive", {{"src", case_dir}, {"dst", copy}});
  // The database file alone, without its write-ahead log, holds the note.
  fs::remove(copy + "/_database/case.db-wal");
  fs::remove(copy + "/_database/case.db-shm");
  {
    // The block closes this connection to the first copy before the second export begins.
    auto db = inspect(copy);
    EXPECT_EQ(db.query_text("SELECT content FROM case_notes")->value_or(""), "last word");
  }
  const std::string dest = home.root() + "/export/archived";
  EXPECT_EQ(ok("archive_case_with_videos", {{"src_case_dir", case_dir}, {"dest_case_dir", dest},
                                            {"remove_source", false}}),
            (json{{"videoCount", 0}, {"videoBytes", 0}, {"removedSource", false}}));
  auto db = inspect(dest);
  EXPECT_EQ(db.query_text("SELECT content FROM case_notes")->value_or(""), "last word");
  EXPECT_EQ(db.query_int("SELECT copy_videos_to_case FROM case_info")->value_or(-1), 1);
  // The open case goes on working.
  EXPECT_EQ(ok("case_meta_set", {{"key", "k"}, {"value", "v"}}), nullptr);
}

TEST_F(ArchiveTest, FailedExportRemovesItsTargetAndKeepsTheSource) {
  open();
  // 8 MiB, twice the file size limit of 4 MiB set below, so it is the video that can't be written.
  const std::string big = make(outside + "/big.mp4", std::string(8 << 20, 'v'));
  store(json::array({file(big, "", "big.mp4", 0)}));
  ok("case_close");
  const std::string dest = home.root() + "/export/failed";
  {
    // Large enough for the case's own files, too small for the video.
    FileSizeLimit limit(4 << 20);
    // Asks for the source to be removed, so the test also shows that a failed archive does not get
    // as far as deleting it.
    const json e = err("archive_case_with_videos", {{"src_case_dir", case_dir}, {"dest_case_dir", dest},
                                                    {"remove_source", true}});
    EXPECT_EQ(e["code"], "CASE.ARCHIVE_FAILED");
  }
  // The folder above the target was created by the archive as well and has to go with it.
  EXPECT_FALSE(fs::exists(home.root() + "/export"));
  EXPECT_TRUE(fs::exists(case_db_path(case_dir)));
}

// The fault: with the move option, the source was deleted after the page had been told that
// the archive timed out, so the page showed a case that no longer existed.
TEST_F(ArchiveTest, PastItsLimitTheArchiveKeepsItsSourceAndTheCompletedCopy) {
  open();
  const std::string a = make(outside + "/a.mp4", "aaaa");
  store(json::array({file(a, "", "a.mp4", 0)}));
  CommandSpec spec = *find_command("archive_case_with_videos");
  ManualClock clock;  // the limit passes when the test moves it there
  // The app holds only a pointer to this local clock. The job has to end before the test returns,
  // which the shutdown below takes care of.
  app.case_db->clock = &clock;
  const std::string dest = home.root() + "/export/late";
  std::promise<Reply> answered;
  auto answer = answered.get_future();
  InvokeMessage msg;
  msg.cmd = std::string(spec.name);
  msg.payload = {{"src_case_dir", case_dir}, {"dest_case_dir", dest}, {"remove_source", true}};
  msg.responder = Responder([&answered](Reply r) { answered.set_value(std::move(r)); });
  {
    // The copy of the open case's database waits for the connection lock past the limit.
    std::lock_guard hold(app.case_db->conn_mu);
    spawn_command(app, spec, std::move(msg));
    // The clock may move only once the limit is being watched. Moved earlier, the time would pass
    // before the limit counts from it, and the answer would not come.
    ASSERT_TRUE(wait_until([&] { return clock.watches_made() > 0; })) << "the limit was not armed";
    clock.advance(std::chrono::seconds(spec.limit_secs));
    // No real waiting: moving the clock must itself have delivered the answer, while the job is
    // still stuck at the lock.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answer.get().value, (json{{"code", "CASE.ARCHIVE_TIMEOUT"}, {"detail", "存档超时"}}));
  }
  // The job runs on to its end; the pool's shutdown waits for it.
  auto drained = std::async(std::launch::async, [this] { app.runtime.shutdown_blocking(); });
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // After the shutdown the state on disk is final. The source is still there in spite of
  // remove_source, and the checks below find the copy complete, with its video and its own
  // setting.
  EXPECT_TRUE(fs::exists(case_db_path(case_dir)));
  EXPECT_EQ(read_file_or_empty(dest + "/videos/a.mp4"), "aaaa");
  auto db = inspect(dest);
  EXPECT_EQ(db.query_int("SELECT copy_videos_to_case FROM case_info")->value_or(-1), 1);
}

// The fault: an archive killed part-way left a folder under its final name that passed for a
// case (its database had been copied) though its videos were missing and its rows still
// pointed at the source. The copy is now made in a hidden work folder beside the target and
// takes its name only when complete; a work folder whose run was killed goes with the next
// archive into that folder.
TEST_F(ArchiveTest, ACopyInTheMakingIsNoCaseAndAKilledOneGoesWithTheNextArchive) {
  open();
  store(json::array({file(make(outside + "/a.mp4", "aaaa"), "", "a.mp4", 0)}));
  // Into the library folder itself, where a stray case would show at once.
  const std::string dead = lib + "/.qm-archive-0badc0de.tmp";
  ok("copy_dir_recursive", {{"src", case_dir}, {"dst", dead + "/案件A"}});
  // The work folder of an archive still running elsewhere: its lock is held.
  const std::string live = lib + "/.qm-archive-live.tmp";
  fs::create_directories(live + "/案件B/_database");
  UniqueFd lock(::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The lock on the folder marks its archive as running. LOCK_NB makes the call fail at once
  // instead of blocking if it can't be had.
  ASSERT_EQ(flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  // Both work folders are there and one contains a complete case, yet the library lists nothing.
  EXPECT_EQ(ok("case_scan", {{"root", lib}}), json::array());

  const std::string dest = lib + "/案件A";
  std::future<Reply> done;
  {
    // The archive stops at the open case's database, part-way through its copy.
    std::lock_guard hold(app.case_db->conn_mu);
    // Has to be sent without waiting for the reply: the archive needs the lock held here, so
    // waiting inside this block would never end.
    done = send(app, "archive_case_with_videos",
                {{"src_case_dir", case_dir}, {"dest_case_dir", dest}, {"remove_source", false}});
    // True once a work folder appears that is neither of the two made above, which means the new
    // archive has begun.
    const auto working = [&] {
      for (const auto& name : listing(lib)) {
        if (name.starts_with(".qm-archive-") && lib + "/" + name != live && lib + "/" + name != dead) return true;
      }
      return false;
    };
    ASSERT_TRUE(wait_until(working));
    // The killed run's folder is already gone at this point, so the clean-up comes before the copy
    // is complete. The target's final name is not in use yet.
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(ok("case_scan", {{"root", lib}}), json::array());
  }
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Reply r = done.get();
  ASSERT_TRUE(r.ok) << r.value;
  auto names = listing(lib);
  std::sort(names.begin(), names.end());
  // The new archive's own work folder has disappeared and the locked one was left alone. The names
  // are sorted first so that the comparison doesn't depend on the order of the listing.
  EXPECT_EQ(names, (std::vector<std::string>{".qm-archive-live.tmp", "案件A"}));
  EXPECT_EQ(read_file_or_empty(dest + "/videos/a.mp4"), "aaaa");
  const json cases = ok("case_scan", {{"root", lib}});
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0]["dir"], dest);
}

TEST_F(ArchiveTest, ArchiveNeverMergesIntoAFolderThatHoldsSomething) {
  open();
  store(json::array());
  const std::string taken = home.root() + "/export/taken";
  make(taken + "/notes.txt", "mine");
  const json args = {{"src_case_dir", case_dir}, {"dest_case_dir", taken}, {"remove_source", false}};
  EXPECT_EQ(err("archive_case_with_videos", args),
            (json{{"code", "CASE.ARCHIVE_FAILED"}, {"detail", "目标目录已存在: " + taken}}));
  EXPECT_EQ(listing(taken), std::vector<std::string>{"notes.txt"});
  // The refusal leaves no work folder beside the target either.
  EXPECT_EQ(listing(home.root() + "/export"), std::vector<std::string>{"taken"});
  // An empty folder is taken over.
  fs::create_directories(home.root() + "/export/empty");
  // The same request with only the target changed, so the different outcome comes from the folder
  // being empty.
  json into_empty = args;
  into_empty["dest_case_dir"] = home.root() + "/export/empty";
  ok("archive_case_with_videos", into_empty);
  EXPECT_TRUE(fs::exists(case_db_path(home.root() + "/export/empty")));
}

TEST_F(ArchiveTest, FixingVideoPathsRepointsRowsAndNeverCreatesADatabase) {
  const std::string nowhere = home.root() + "/not-a-case";
  fs::create_directories(nowhere + "/_database");
  const Reply r = run("case_fix_video_paths", {{"case_dir", nowhere}, {"force", true}});
  ASSERT_FALSE(r.ok);
  // This command reports its failure as a plain text, not as an object with code and detail.
  EXPECT_TRUE(r.value.get<std::string>().starts_with("打开案件库失败: ")) << r.value;
  // Opening must not create the file it looks for: the folder is as empty as before, even with
  // force set.
  EXPECT_EQ(listing(nowhere + "/_database"), std::vector<std::string>{});

  open();
  // The recorded source does not exist here, and the row has no name in the case. The match has to
  // come from the file name clip.mov in the videos folder.
  store(json::array({file("E:/old/clip.mov", "", "clip.mov", 0)}));
  ok("case_close");
  make(case_dir + "/videos/clip.mov");
  // The answer is the number of rows changed. The old source path stays in the row, and the case
  // is switched to using its own copies.
  EXPECT_EQ(ok("case_fix_video_paths", {{"case_dir", case_dir}, {"force", false}}), 1);
  auto db = inspect();
  EXPECT_EQ(rows(db), "E:/old/clip.mov>clip.mov");
  EXPECT_EQ(db.query_int("SELECT copy_videos_to_case FROM case_info")->value_or(-1), 1);
  // The row already points at its copy, so a second run changes nothing, even when forced.
  EXPECT_EQ(ok("case_fix_video_paths", {{"case_dir", case_dir}, {"force", true}}), 0);
}

TEST_F(ArchiveTest, ListedVideosAreTheFilesThatExist) {
  open();
  const std::string a = make(outside + "/a.mp4");
  const std::string b = make(outside + "/b.mp4");
  make(outside + "/escape.mp4");
  // Row a names a copy that was never made, b has only a source, the third file is gone, and the
  // last has no source and a path that leaves the videos folder. Only a and b can be listed.
  store(json::array({file(a, "a.mp4", "a.mp4", 0), file(b, "", "b.mp4", 1), file(outside + "/gone.mp4", "", "g", 2),
                     file("", "../../../sources/escape.mp4", "e", 3)}));
  ok("case_close");
  // Copies flag off: sources.
  EXPECT_EQ(ok("list_case_videos", {{"case_dir", case_dir}}),
            json::parse(R"([{"srcPath":")" + a + R"(","name":"a.mp4"},{"srcPath":")" + b + R"(","name":"b.mp4"}])"));
  // Flag on: a's copy is missing, so a is not listed; b has no copy and stays.
  {
    auto db = inspect();
    ASSERT_TRUE(db.exec("UPDATE case_info SET copy_videos_to_case=1"));
  }
  EXPECT_EQ(ok("list_case_videos", {{"case_dir", case_dir}}),
            json::parse(R"([{"srcPath":")" + b + R"(","name":"b.mp4"}])"));
  // With the copy in place and the flag still on, a is listed again next to b.
  make(case_dir + "/videos/a.mp4");
  EXPECT_EQ(ok("list_case_videos", {{"case_dir", case_dir}}).size(), 2u);
  // The home folder holds no case database, and this command too reports that as a plain text.
  EXPECT_TRUE(run("list_case_videos", {{"case_dir", home.root()}}).value.is_string());
}

TEST_F(LibraryTest, VideoCopiesIntoTheCaseTakeTheNextFreeName) {
  const std::string src = make(home.root() + "/in/a.mp4", "source");
  EXPECT_EQ(ok("copy_video_into_case", {{"src", src}, {"case_dir", case_dir}}), case_dir + "/videos/a.mp4");
  // Occupies the next number by hand, so the second copy must go past both a.mp4 and a(1).mp4 and
  // may overwrite neither.
  make(case_dir + "/videos/a(1).mp4");
  EXPECT_EQ(ok("copy_video_into_case", {{"src", src}, {"case_dir", case_dir}}), case_dir + "/videos/a(2).mp4");
  EXPECT_EQ(read_file_or_empty(case_dir + "/videos/a(2).mp4"), "source");

  // The source is a folder. It exists, but it is refused as not found because only a file can be
  // copied here.
  expect_app_error(run("copy_video_into_case", {{"src", home.root() + "/in"}, {"case_dir", case_dir}}),
                   "FILE.NOT_FOUND", {{"path", home.root() + "/in"}});
}

TEST_F(LibraryTest, FailedVideoCopyLeavesNothingUnderAnyName) {
  const std::string src = make(home.root() + "/in/big.mp4", std::string(64 * 1024, 'v'));
  fs::create_directories(case_dir + "/videos");
  {
    // The source has 64 KiB and the limit is half of that, so writing fails part-way. The error
    // names the path the copy would have had.
    FileSizeLimit limit(32 * 1024);
    const Reply r = run("copy_video_into_case", {{"src", src}, {"case_dir", case_dir}});
    expect_app_error(r, "FILE.COPY_FAILED", {{"path", case_dir + "/videos/big.mp4"}});
  }
  // Neither the final name nor a temporary one may remain, so the whole folder is checked and not
  // just big.mp4.
  EXPECT_EQ(listing(case_dir + "/videos"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::test
