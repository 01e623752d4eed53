// Tool histories and the remembered output folder through the dispatcher: the file form of
// each record type, the strict reading of files and arguments, saves that replace the file
// whole, and the folder the Toolbox proposes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dirs.h"
#include "platform/host.h"
#include "testkit/testkit.h"
#include "platform/paths.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Sends tool-history and output-folder commands to an App inside an isolated home, then checks
// both the reply and the bytes left on disk. The fixture is rebuilt for each test, so a test
// starts without stored lists and plants what it needs itself. A typical path is put or a save
// command, then a get command, then a comparison with the file under app_data_dir(). The
// parameterised suites derive from the same fixture and keep their inputs and expected texts in
// tables, so a new case is mostly a new row.
class History : public ::testing::Test {
 protected:
  Reply call(const std::string& cmd, json args = json::object()) { return test::call(m_app, cmd, std::move(args)); }
  std::string data_file(const std::string& name) { return join_path(app_data_dir(), name); }
  // The folder is made first because a fresh home has none, and a read command does not create it.
  // Tests use this to plant content that a save would not write.
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(app_data_dir());
    test::write_file(data_file(name), text);
  }

  // Members are built from top to bottom and destroyed in reverse, so the isolated home is in
  // place before the App starts and outlives it. The host must also stand before the App that is
  // built on it.
  test::IsolatedHome m_home;
  NullHost m_host;
  App m_app{m_host};
};

// One row drives both directions: sent goes in as the argument, written is the exact file text
// expected, and parsed again it is also the expected reply of the get command.
struct RoundTrip {
  const char* label;
  const char* store;  // get_{store}_history / save_{store}_history
  const char* file;
  json sent;
  std::string written;
};

class HistoryRoundTrip : public History, public ::testing::WithParamInterface<RoundTrip> {};

// Written compact with the keys in field order, unknown keys gone, text outside ASCII as UTF-8;
// read back as written.
TEST_P(HistoryRoundTrip, WritesInFieldOrderAndReadsBack) {
  const RoundTrip& c = GetParam();
  // The command name is put together from the store name, so one test body serves the five stores.
  const Reply saved = call(std::string("save_") + c.store + "_history", {{"records", c.sent}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value, nullptr);
  // Bytes are compared, not parsed values, so the order of keys and the spelling of a number
  // count: 12 sent for savedPercent must be on disk as 12.0.
  EXPECT_EQ(test::read_file_or_empty(data_file(c.file)), c.written);
  const Reply got = call(std::string("get_") + c.store + "_history");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value, json::parse(c.written));
}

// The numbers sit at the edges of their types. 18446744073709551615 is the largest unsigned 64-bit
// value and must not pass through a double; ts -5 shows that times are signed; 1e21 comes out as
// 1e+21. In the GenDocx rows the first record leaves out imageBytes and docBytes and is written
// with 0 for both, while the second keeps its 5 and 6.
INSTANTIATE_TEST_SUITE_P(
    Records, HistoryRoundTrip,
    ::testing::Values(
        RoundTrip{"Rebuild", "rebuild", "rebuild-history.json",
                  json::parse(R"([{"ts":1700000000000,"startPage":3,"output":"/输出/新 文档.docx","input":"/in/\"q\"\\a.docx","note":1}])"),
                  R"([{"input":"/in/\"q\"\\a.docx","output":"/输出/新 文档.docx","startPage":3,"ts":1700000000000}])"},
        RoundTrip{"Merge", "merge", "merge-history.json",
                  json::parse(R"([{"inputs":["a.docx","б.docx"],"output":"o.docx","useFirstHeader":true,"restartPageNum":false,"ts":-5},
                                  {"inputs":[],"output":"","useFirstHeader":false,"restartPageNum":true,"ts":0}])"),
                  R"([{"inputs":["a.docx","б.docx"],"output":"o.docx","useFirstHeader":true,"restartPageNum":false,"ts":-5},)"
                  R"({"inputs":[],"output":"","useFirstHeader":false,"restartPageNum":true,"ts":0}])"},
        RoundTrip{"CompressWholeAndOddPercents", "compress", "compress-history.json",
                  json::parse(R"([{"input":"i","output":"o","originalBytes":18446744073709551615,"compressedBytes":0,
                                   "imageCount":7,"savedPercent":12,"ts":1},
                                  {"input":"i","output":"o","originalBytes":1,"compressedBytes":1,"imageCount":0,
                                   "savedPercent":-0.1,"ts":2},
                                  {"input":"i","output":"o","originalBytes":1,"compressedBytes":1,"imageCount":0,
                                   "savedPercent":1e21,"ts":3}])"),
                  R"([{"input":"i","output":"o","originalBytes":18446744073709551615,"compressedBytes":0,"imageCount":7,)"
                  R"("savedPercent":12.0,"ts":1},{"input":"i","output":"o","originalBytes":1,"compressedBytes":1,)"
                  R"("imageCount":0,"savedPercent":-0.1,"ts":2},{"input":"i","output":"o","originalBytes":1,)"
                  R"("compressedBytes":1,"imageCount":0,"savedPercent":1e+21,"ts":3}])"},
        RoundTrip{"GenDocxWithoutByteCounts", "gen_docx", "gen-docx-history.json",
                  json::parse(R"([{"inputDir":"/图片","count":12,"pages":2,"output":"/o.docx","ts":9},
                                  {"inputDir":"/p","count":1,"pages":1,"output":"/o.docx","imageBytes":5,"docBytes":6,"ts":9}])"),
                  R"([{"inputDir":"/图片","count":12,"pages":2,"output":"/o.docx","imageBytes":0,"docBytes":0,"ts":9},)"
                  R"({"inputDir":"/p","count":1,"pages":1,"output":"/o.docx","imageBytes":5,"docBytes":6,"ts":9}])"},
        RoundTrip{"Extract", "extract", "extract-history.json",
                  json::parse(R"([{"input":"a.docx","output":"/imgs","count":4,"ts":8,"extra":{"x":[1]}}])"),
                  R"([{"input":"a.docx","output":"/imgs","count":4,"ts":8}])"},
        RoundTrip{"EmptyList", "merge", "merge-history.json", json::array(), "[]"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(History, NoFileReadsEmptyAndCreatesNothing) {
  for (const char* store : {"rebuild", "merge", "compress", "gen_docx", "extract"}) {
    // A missing file is an empty list, not an error and not null.
    EXPECT_EQ(call(std::string("get_") + store + "_history").value, json::array()) << store;
  }
  // This holds only while nothing earlier in the test has called put or a save, since those make
  // the folder.
  EXPECT_FALSE(fs::exists(app_data_dir()));
}

TEST_F(History, KeepsEveryRecordItIsGiven) {
  json list = json::array();
  // Twelve records with count and ts from 0 to 11, so they differ from one another.
  for (int i = 0; i < 12; ++i) list.push_back({{"input", "a"}, {"output", "b"}, {"count", i}, {"ts", i}});
  list.push_back(list[0]);  // duplicates stay
  ASSERT_TRUE(call("save_extract_history", {{"records", list}}).ok);
  // 12 distinct records and one repeat make 13, so neither the save nor the read caps the list or
  // drops equal records.
  EXPECT_EQ(call("get_extract_history").value.size(), 13u);
}

// The text is planted byte for byte, which lets a row hold a byte-order mark, nothing at all or a
// list cut short.
struct BadFile {
  const char* label;
  std::string text;
  const char* detail;  // a part of the reader's message
};

class HistoryBadFile : public History, public ::testing::WithParamInterface<BadFile> {};

TEST_P(HistoryBadFile, FailsToParseNamingTheFile) {
  const BadFile& c = GetParam();
  put("rebuild-history.json", c.text);
  const Reply r = call("get_rebuild_history");
  test::expect_app_error(r, "FILE.PARSE_FAILED", {{"path", data_file("rebuild-history.json")}});
  // value() gives an empty string when the reply has no detail, so that case fails the match with
  // a readable message and does not throw.
  EXPECT_THAT(r.value.value("detail", ""), HasSubstr(c.detail));
}

// A complete rebuild record, used as the good neighbour of a bad one, as a bare object where a
// list is wanted, and as the record of later saves. Being a plain pointer, it needs a std::string
// on the left before + can join it to other text.
constexpr const char* kGood = R"({"input":"i","output":"o","startPage":1,"ts":2})";

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryBadFile,
    ::testing::Values(
        BadFile{"KeyGivenTwice", std::string("[") + kGood + R"(,{"input":"i","output":"o","startPage":1,"ts":2,"ts":3}])",
                "duplicate field `ts` (record 2)"},
        BadFile{"TextForNumber", R"([{"input":"i","output":"o","startPage":"1","ts":2}])",
                "invalid type: string \"1\", expected u32 (record 1)"},
        BadFile{"Negative", R"([{"input":"i","output":"o","startPage":-1,"ts":2}])",
                "invalid value: integer `-1`, expected u32"},
        BadFile{"Fraction", R"([{"input":"i","output":"o","startPage":2.5,"ts":2}])",
                "invalid type: floating point `2.5`, expected u32"},
        BadFile{"BeyondU32", R"([{"input":"i","output":"o","startPage":4294967296,"ts":2}])", "expected u32"},
        BadFile{"NullField", R"([{"input":null,"output":"o","startPage":1,"ts":2}])", "invalid type: null, expected a string"},
        BadFile{"MissingField", R"([{"input":"i","output":"o","startPage":1}])", "missing field `ts`"},
        BadFile{"ByteOrderMark", std::string("\xEF\xBB\xBF[") + kGood + "]", "byte-order mark"},
        BadFile{"Empty", "", "line 1, column 1"},
        BadFile{"BlanksOnly", " \n\t ", "line 2"},
        BadFile{"TopLevelObject", kGood, "invalid type: map, expected a sequence"},
        BadFile{"RecordNotAnObject", "[[\"i\",\"o\",1,2]]", "expected struct RebuildRecord"},
        BadFile{"SomethingAfter", std::string("[") + kGood + "] x", "parse error"},
        BadFile{"Truncated", std::string("[") + kGood, "parse error"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(History, GenDocxRecordNeedsItsTime) {
  // The byte counts are left out too, but those read as 0, so the missing ts alone makes the file
  // unreadable.
  put("gen-docx-history.json", R"([{"inputDir":"/p","count":1,"pages":1,"output":"/o.docx"}])");
  test::expect_app_error(call("get_gen_docx_history"), "FILE.PARSE_FAILED", {{"path", data_file("gen-docx-history.json")}});
}

TEST_F(History, UnreadableFileIsAReadFailure) {
  // The byte 0xFF cannot occur in UTF-8, so the text fails as a read, before the JSON parser could
  // report a parse failure.
  put("merge-history.json", "[\"\xFF\"]");
  Reply r = call("get_merge_history");
  test::expect_app_error(r, "FILE.READ_FAILED", {{"path", data_file("merge-history.json")}});
  // A folder in the place of the file exists but cannot be read as one. It must give an error and
  // not pass for a missing file, which would read as an empty list.
  fs::create_directories(data_file("extract-history.json"));
  test::expect_app_error(call("get_extract_history"), "FILE.READ_FAILED", {{"path", data_file("extract-history.json")}});
}

// The reason is only the tail of the message; the test puts the argument and command names in
// front of it.
struct BadArg {
  const char* label;
  const char* command;
  json records;
  const char* reason;
};

class HistoryBadArgument : public History, public ::testing::WithParamInterface<BadArg> {};

// A list that does not read is refused before anything is written: the old file stays.
TEST_P(HistoryBadArgument, RefusedWithTheDispatchersText) {
  const BadArg& c = GetParam();
  // The rows address two stores, so both files are planted and both must still hold the old text,
  // whichever one the command names.
  put("rebuild-history.json", "old");
  put("compress-history.json", "old");
  const Reply r = call(c.command, {{"records", c.records}});
  EXPECT_FALSE(r.ok);
  // The reply is a plain string and is compared whole. The reasons are worded as for a bad file,
  // but without the record number.
  EXPECT_EQ(r.value, std::string("invalid args `records` for command `") + c.command + "`: " + c.reason);
  EXPECT_EQ(test::read_file_or_empty(data_file("rebuild-history.json")), "old");
  EXPECT_EQ(test::read_file_or_empty(data_file("compress-history.json")), "old");
}

// The percent given as the text "12" is refused, though the integer 12 is accepted for the same
// field in the round trip. The byte counts are unsigned, so -1 fails there as it does for a page.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HistoryBadArgument,
    ::testing::Values(
        BadArg{"NegativePage", "save_rebuild_history",
               json::parse(R"([{"input":"i","output":"o","startPage":-1,"ts":2}])"), "invalid value: integer `-1`, expected u32"},
        BadArg{"FractionalPage", "save_rebuild_history",
               json::parse(R"([{"input":"i","output":"o","startPage":2.5,"ts":2}])"),
               "invalid type: floating point `2.5`, expected u32"},
        BadArg{"NotAList", "save_rebuild_history", json::parse(kGood), "invalid type: map, expected a sequence"},
        BadArg{"MissingField", "save_compress_history",
               json::parse(R"([{"input":"i","output":"o","originalBytes":1,"compressedBytes":1,"imageCount":0,"ts":1}])"),
               "missing field `savedPercent`"},
        BadArg{"PercentAsText", "save_compress_history",
               json::parse(R"([{"input":"i","output":"o","originalBytes":1,"compressedBytes":1,"imageCount":0,
                                "savedPercent":"12","ts":1}])"),
               "invalid type: string \"12\", expected f64"},
        BadArg{"NegativeBytes", "save_compress_history",
               json::parse(R"([{"input":"i","output":"o","originalBytes":-1,"compressedBytes":1,"imageCount":0,
                                "savedPercent":1,"ts":1}])"),
               "invalid value: integer `-1`, expected u64"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(History, MissingRecordsArgumentIsRefused) {
  // A key that is absent has its own wording, which names the command a second time; it is not
  // reported as null or as a wrong type.
  EXPECT_EQ(call("save_merge_history").value,
            "invalid args `records` for command `save_merge_history`: command save_merge_history missing required key "
            "records");
}

// The new list goes to a temporary file that is renamed over the old one: a write that fails
// part way (the file-size limit stands in for a full disk) leaves the old list whole.
TEST_F(History, FailedSaveLeavesTheOldFileWhole) {
  const json one = json::parse(std::string("[") + kGood + "]");
  ASSERT_TRUE(call("save_rebuild_history", {{"records", one}}).ok);
  const std::string before = test::read_file_or_empty(data_file("rebuild-history.json"));
  json many = json::array();
  // Fifty copies make the new list far longer than the limit set below: the old file has 49 bytes,
  // the limit is 59, and the new text would take 2401.
  for (int i = 0; i < 50; ++i) many.push_back(one[0]);
  {
    // The limit lives only in this block, so it is gone before the checks that follow.
    test::FileSizeLimit limit(before.size() + 10);
    const Reply r = call("save_rebuild_history", {{"records", many}});
    test::expect_app_error(r, "FILE.WRITE_FAILED", {{"path", data_file("rebuild-history.json")}});
  }
  EXPECT_EQ(test::read_file_or_empty(data_file("rebuild-history.json")), before);
  // Exactly one entry means that the half-written temporary file was removed again.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data_dir()), fs::directory_iterator()), 1);
  EXPECT_EQ(call("get_rebuild_history").value, one);

  // A folder that cannot be made.
  test::EnvGuard data("XDG_DATA_HOME", data_file("rebuild-history.json"));
  // The data home now points at a regular file, so no folder can be made there. The guard's
  // argument was worked out before the variable changed, while app_data_dir() here is asked
  // afterwards and gives the new path.
  test::expect_app_error(call("save_rebuild_history", {{"records", one}}), "DIR.CREATE_FAILED", {{"path", app_data_dir()}});
}

TEST_F(History, OnlyTheReflowStoreWritesLines) {
  const std::string path = data_file("rebuild-history.json");
  ::testing::internal::CaptureStderr();
  call("get_merge_history");
  call("save_merge_history", {{"records", json::array()}});
  call("get_rebuild_history");
  // Two records, so that the logged count is seen to follow the list.
  call("save_rebuild_history", {{"records", json::parse(std::string("[") + kGood + "," + kGood + "]")}});
  call("get_rebuild_history");
  // An argument that does not read is refused before the command logs its call, so this adds no
  // line.
  call("save_rebuild_history", {{"records", "x"}});
  // The whole of stderr is compared, so a line from the merge commands would fail here too. The
  // first get finds no file and logs two lines; the last finds one and logs only the call. The
  // steps since the capture began use no ASSERT, so the capture is ended on the way through.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[history] get_rebuild_history 调用\n"
            "[history] 文件不存在: " + path + "\n"
            "[history] save_rebuild_history 调用, 条数=2\n"
            "[history] 已写入: " + path + "\n"
            "[history] get_rebuild_history 调用\n");
}

class OutputDir : public History {
 protected:
  // The path is absolute and has no slash at the end, so it can be compared directly with what the
  // command proposes.
  std::string folder(const std::string& name) {
    const std::string p = m_home.root() + "/" + name;
    fs::create_directories(p);
    return p;
  }
};

TEST_F(OutputDir, RememberedFolderIsTrimmedAndProposedWhileItExists) {
  const std::string docs = documents_dir();
  EXPECT_EQ(call("default_output_dir").value, docs);
  const std::string chosen = folder("导出 folder");
  // The wide space U+3000 is trimmed as well as ASCII blanks and line breaks, while the blank
  // inside the folder's name stays.
  ASSERT_TRUE(call("set_last_output_dir", {{"path", " \u3000" + chosen + " \n"}}).ok);
  // Despite its name the file holds the bare path, without JSON quotes.
  EXPECT_EQ(test::read_file_or_empty(data_file("last-output-dir.json")), chosen);
  EXPECT_EQ(call("default_output_dir").value, chosen);

  // [what the file holds, what is proposed]
  const std::string file = m_home.root() + "/a-file";
  test::write_file(file, "x");
  const std::string removed = folder("removed");
  // Made and removed again, so the path is well formed but names nothing.
  fs::remove(removed);
  // Files written by hand are trimmed on reading too. A regular file, a removed folder, blank
  // text, a relative path and text that is not UTF-8 fall back to the documents folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  " + chosen + "\r\n", chosen},  {"\t" + chosen, chosen}, {file, docs}, {removed, docs}, {"", docs},
      {" \n ", docs},  {"导出 folder", docs},  // relative: never taken from the working directory
      {chosen + "\xFF", docs},
  };
  const auto cwd = fs::current_path();
  fs::current_path(m_home.root());  // where the relative text would name a folder
  for (const auto& [held, proposed] : cases) {
    test::write_file(data_file("last-output-dir.json"), held);
    // EXPECT and not ASSERT, so a failing row still lets the loop reach the line that restores the
    // working directory, which the whole process shares.
    EXPECT_EQ(call("default_output_dir").value, proposed) << held;
  }
  fs::current_path(cwd);
}

TEST_F(OutputDir, StoresAnyTextAndReplacesALink) {
  const std::string victim = m_home.root() + "/victim";
  test::write_file(victim, "keep");
  fs::create_directories(app_data_dir());
  // The link stands where the store's file belongs; a write that followed it would change the
  // victim.
  fs::create_symlink(victim, data_file("last-output-dir.json"));
  // The folder is not checked when it is stored, only when it is proposed.
  ASSERT_TRUE(call("set_last_output_dir", {{"path", "not a folder"}}).ok);
  EXPECT_EQ(test::read_file_or_empty(data_file("last-output-dir.json")), "not a folder");
  // The new file takes the place of the link itself, which is why the victim keeps its text.
  EXPECT_FALSE(fs::is_symlink(data_file("last-output-dir.json")));
  EXPECT_EQ(test::read_file_or_empty(victim), "keep");
  // Blanks alone are accepted and trim to an empty text, which reads back as nothing remembered.
  ASSERT_TRUE(call("set_last_output_dir", {{"path", "   "}}).ok);
  EXPECT_EQ(test::read_file_or_empty(data_file("last-output-dir.json")), "");
  EXPECT_EQ(call("set_last_output_dir", {{"path", 5}}).value,
            "invalid args `path` for command `set_last_output_dir`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace qm
