// The read-only bookmark store: nothing is granted here, entries can only be forgotten.
#include "scoped_readonly/bookmarks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so the indentation and the missing final newline are part of the
// expected format.
constexpr const char* kEmptyStore = "{\n  \"bookmarks\": {}\n}";

class Bookmarks : public ::testing::Test {
 protected:
  Reply call(const std::string& cmd, json args = json::object()) { return test::call(m_app, cmd, std::move(args)); }
  std::string store() { return *bookmark_store_path(); }

  // Members are built in this order and destroyed in reverse, so the isolated home is in place for
  // the app's whole life.
  test::IsolatedHome m_home;
  NullHost m_host;
  App m_app{m_host};
};

TEST_F(Bookmarks, GrantAlwaysFailsWithPlainTextAndTouchesNothing) {
  EXPECT_EQ(call("grant_readonly_bookmark", {{"path", "   "}}).value, "路径为空");
  // U+3000 is the ideographic space: a path made only of Unicode blanks counts as empty too.
  EXPECT_EQ(call("grant_readonly_bookmark", {{"path", "\u3000\t"}}).value, "路径为空");
  const Reply r = call("grant_readonly_bookmark", {{"path", "/home/evidence"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "只读书签仅支持 macOS");
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(Bookmarks, RestoreActivatesNothingAndWritesNothing) {
  EXPECT_EQ(call("restore_readonly_bookmarks").value, json::array());
  EXPECT_FALSE(fs::exists(store()));
  // Written without the spacing the store uses when it saves, so even a rewrite with the same
  // content would show.
  const std::string held = R"({"bookmarks":{"/a":[1,2,3]}})";
  test::write_file(store(), held);
  EXPECT_EQ(call("restore_readonly_bookmarks").value, json::array());
  EXPECT_EQ(test::read_file_or_empty(store()), held);
}

TEST_F(Bookmarks, ForgetCreatesTheEmptyStore) {
  EXPECT_EQ(call("forget_readonly_bookmark", {{"path", "/x"}}).value, nullptr);
  EXPECT_EQ(test::read_file_or_empty(store()), kEmptyStore);
}

TEST_F(Bookmarks, ForgetRemovesOnlyTheExactKeyAndDropsOtherKeys) {
  // The saved keys come out in byte order, "/" before "D", and the unknown "other" key is gone.
  test::write_file(store(), R"({"other":true,"bookmarks":{"D:\\evidence":[1,255],"/keep":[],"/gone":[7]}})");
  ASSERT_EQ(call("forget_readonly_bookmark", {{"path", "/gone"}}).value, nullptr);
  EXPECT_EQ(test::read_file_or_empty(store()),
            "{\n  \"bookmarks\": {\n    \"/keep\": [],\n    \"D:\\\\evidence\": [\n      1,\n      255\n    ]\n  }\n}");
  // The slash spelling does not match the stored backslash key. The reply is still null, so a
  // caller cannot tell from it whether anything was removed.
  ASSERT_EQ(call("forget_readonly_bookmark", {{"path", "D:/evidence"}}).value, nullptr);
  EXPECT_EQ(load_bookmark_store().bookmarks.count("D:\\evidence"), 1u);
}

TEST_F(Bookmarks, StoreReadingAcceptsTheSequenceFormAndRejectsTheRest) {
  // One bad part empties the whole result: a byte outside 0 to 255, a fraction, a repeated
  // "bookmarks" key or a second array element. A "bookmarks" key inside another object is no
  // repeat.
  const std::pair<const char*, size_t> cases[] = {
      {R"({"bookmarks":{"/a":[1]}})", 1},
      {R"([{"/a":[1],"/b":[2]}])", 2},
      {R"({"bookmarks":{"/a":[1]},"bookmarks":{"/b":[1]}})", 0},
      {R"({"bookmarks":{"/a":[256]}})", 0},
      {R"({"bookmarks":{"/a":[-1]}})", 0},
      {R"({"bookmarks":{"/a":[1.5]}})", 0},
      {R"({"bookmarks":{"/a":"AQ=="}})", 0},
      {R"({"bookmarks":[]})", 0},
      {R"({"nested":{"bookmarks":{}},"bookmarks":{"/a":[]}})", 1},
      {R"([{"/a":[1]},{}])", 0},
      {R"({})", 0},
      {"not json", 0},
  };
  for (const auto& [text, count] : cases) {
    test::write_file(store(), text);
    EXPECT_EQ(load_bookmark_store().bookmarks.size(), count) << text;
  }
}

TEST_F(Bookmarks, FailedSaveKeepsTheOldStoreAndFailsWithText) {
  const std::string held = R"({"bookmarks":{"/a":[1,2,3]}})";
  test::write_file(store(), held);
  // The limit lives only inside the lambda, so it no longer applies when the results are checked
  // and the store is read back.
  const Reply r = [&] {
    test::FileSizeLimit limit(0);
    return call("forget_readonly_bookmark", {{"path", "/a"}});
  }();
  EXPECT_EQ(r.value, "File too large (os error 27)");
  EXPECT_EQ(test::read_file_or_empty(store()), held);
}

}  // namespace
}  // namespace qm
