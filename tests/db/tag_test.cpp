// The tag dictionary through the dispatcher: name and shortcut rules, list order and
// reordering, and deleting a tag that shots carry.
#include <gtest/gtest.h>

#include "case_fixture.h"

namespace qm::test {
namespace {

// Drives the tag commands against an open case and compares the JSON that comes back. `SetUp`
// opens the case before each test, because tag commands fail while none is open. `create`, `list`
// and `refused` wrap the fixture's `ok` and `err`, so a test reads as a command beside its
// expected answer. The name rules run from a table of cases; the deletion test also writes shots
// and links straight into the database and reads the links back from there.
class TagTest : public CaseTest {
 protected:
  void SetUp() override { open(); }

  json create(const json& args) { return ok("tag_create", args); }
  // A key absent from the error reads as an empty string, so the comparison fails with both values
  // printed instead of throwing.
  json refused(const std::string& cmd, const json& args) {
    json e = err(cmd, args);
    return json{{"code", e.value("code", "")}, {"detail", e.value("detail", "")}};
  }
  json list() { return ok("tag_list"); }
};

struct NameCase {
  // Becomes the suffix of the test's name, so gtest needs it unique and made of ASCII letters,
  // digits or underscores.
  const char* label;
  std::string name;
  std::string stored;  // empty: refused
  std::string code;
  std::string detail;
};

class TagNameTest : public TagTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TagNameTest, ShortNameRules) {
  const NameCase& c = GetParam();
  if (c.stored.empty()) {
    EXPECT_EQ(refused("tag_create", {{"name", c.name}}), (json{{"code", c.code}, {"detail", c.detail}}));
    // A refused create must not leave a row behind.
    EXPECT_TRUE(list().empty());
  } else {
    EXPECT_EQ(create({{"name", c.name}})["name"], c.stored);
  }
}

// Two limits apply, both counted in characters and not bytes: 16 in all and 6 ideographs. Six
// ideographs and ten letters make 16 and pass; an eleventh letter makes 17. Seven ideographs fail
// the second limit although the name is only 7 long.
INSTANTIATE_TEST_SUITE_P(
    Names, TagNameTest,
    ::testing::Values(
        NameCase{"Trimmed", "  现场  ", "现场", "", ""},
        NameCase{"IdeographicSpaceTrimmed", "\u3000Scene\u3000", "Scene", "", ""},
        NameCase{"BlanksOnly", " \u3000 ", "", "TAG.NAME_EMPTY", "标签短名不能为空"},
        NameCase{"SixIdeographsTenLetters", "一二三四五六abcdefghij", "一二三四五六abcdefghij", "", ""},
        NameCase{"SixIdeographsElevenLetters", "一二三四五六abcdefghijk", "", "TAG.NAME_TOO_LONG", "标签短名最多 16 个字符"},
        NameCase{"SevenIdeographs", "一二三四五六七", "", "TAG.NAME_TOO_LONG", "标签短名最多 6 个中文字符"},
        NameCase{"SeventeenLetters", "abcdefghijklmnopq", "", "TAG.NAME_TOO_LONG", "标签短名最多 16 个字符"}),
    [](const auto& info) { return info.param.label; });

TEST_F(TagTest, FormalNameUpToFortyEightCharactersAndBlankClears) {
  EXPECT_EQ(create({{"name", "a"}, {"name_long", std::string(48, 'x')}})["nameLong"], std::string(48, 'x'));
  // Uses a new short name, so the 49 characters are the only ground for refusal.
  EXPECT_EQ(refused("tag_create", {{"name", "b"}, {"name_long", std::string(49, 'x')}}),
            (json{{"code", "TAG.NAME_TOO_LONG"}, {"detail", "标签正式名最长 48 个字符"}}));
  const json c = create({{"name", "c"}, {"name_long", "Full"}});
  EXPECT_EQ(ok("tag_update", {{"id", c["id"]}, {"name_long", "   "}})["nameLong"], "");
}

TEST_F(TagTest, NamesCollideIgnoringAsciiCaseOnly) {
  create({{"name", "ABC"}});
  EXPECT_EQ(refused("tag_create", {{"name", "abc"}}),
            (json{{"code", "TAG.NAME_DUPLICATE"}, {"detail", "标签「abc」已存在"}}));
  // Case folding stops at ASCII, so these two are different names and both creates must succeed.
  create({{"name", "Ä"}});
  create({{"name", "ä"}});
  // A tag's own name in another case is no collision.
  const json renamed = ok("tag_update", {{"id", list()[0]["id"]}, {"name", "abc"}});
  EXPECT_EQ(renamed["name"], "abc");
}

TEST_F(TagTest, ShortcutsAreDigitsOneToNineAndUnique) {
  EXPECT_EQ(refused("tag_create", {{"name", "a"}, {"shortcut", 0}})["detail"], "快捷键只能是 1-9，收到 0");
  const json a = create({{"name", "a"}, {"shortcut", 3}});
  EXPECT_EQ(a["shortcut"], 3);
  EXPECT_EQ(refused("tag_create", {{"name", "b"}, {"shortcut", 3}})["detail"], "快捷键 3 已被占用");
  // Sending a tag its own shortcut again is no clash, so the check for a taken key has to leave
  // out the tag itself.
  EXPECT_EQ(ok("tag_update", {{"id", a["id"]}, {"shortcut", 3}})["shortcut"], 3);
  // Just outside 0 to 9 on either side. Out-of-range keys share the code of a taken one.
  for (const int bad : {10, -1}) {
    EXPECT_EQ(refused("tag_update", {{"id", a["id"]}, {"shortcut", bad}})["code"], "TAG.SHORTCUT_TAKEN");
  }
  // On an update 0 takes the shortcut away, whereas on a create it is refused.
  EXPECT_TRUE(ok("tag_update", {{"id", a["id"]}, {"shortcut", 0}})["shortcut"].is_null());
}

TEST_F(TagTest, NewTagsGoLastAndReorderRenumbersOnlyTheListedOnes) {
  const int64_t a = create({{"name", "a"}})["id"];
  const int64_t b = create({{"name", "b"}})["id"];
  const int64_t c = create({{"name", "c"}})["id"];
  // Places go up in tens, so the second tag has 20 and there is room to put one between two
  // others.
  EXPECT_EQ(list()[1]["sortOrder"], 20);
  ok("tag_update", {{"id", b}, {"sort_order", 15}});
  // The listed tags get 10 and 20 by their position in the list, while b keeps its 15. That gives
  // c 10, b 15, a 20.
  const json after = ok("tag_reorder", {{"ids", {c, a}}});
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0]["id"], c);
  EXPECT_EQ(after[0]["sortOrder"], 10);
  EXPECT_EQ(after[1]["id"], b);
  EXPECT_EQ(after[1]["sortOrder"], 15);
  EXPECT_EQ(after[2]["id"], a);
  EXPECT_EQ(after[2]["sortOrder"], 20);
  EXPECT_EQ(after[0]["shotCount"], 0);
}

TEST_F(TagTest, UpdateOfOnlyTheIdRewritesNothingButTheTime) {
  const json a = create({{"name", "a"}, {"name_long", "Alpha"}, {"color", "#112233"}});
  const json same = ok("tag_update", {{"id", a["id"]}});
  EXPECT_EQ(same["name"], "a");
  EXPECT_EQ(same["nameLong"], "Alpha");
  EXPECT_EQ(same["color"], "#112233");
  // Not strictly greater, since both calls can fall in the same millisecond.
  EXPECT_GE(same["updatedMs"].get<int64_t>(), a["updatedMs"].get<int64_t>());
}

TEST_F(TagTest, DeletingATagUnlinksItsShotsAndRepinsThoseLeftWithoutAPrimaryTag) {
  const int64_t gone = create({{"name", "gone"}})["id"];
  const int64_t kept = create({{"name", "kept"}})["id"];
  Sqlite& d = db();
  ASSERT_TRUE(d.exec("INSERT INTO shots (id, file_id, rel_path, time_secs, name, created_ms, updated_ms) VALUES "
                     "(1, 1, 'a.png', 0, 'a', 0, 0), (2, 1, 'b.png', 0, 'b', 0, 0), (3, 1, 'c.png', 0, 'c', 0, 0);")
                  .has_value());
  // Shot 1: primary "gone" and also "kept"; shot 2: only "gone"; shot 3: primary "kept", also "gone".
  const std::string g = std::to_string(gone);
  const std::string k = std::to_string(kept);
  const std::string links = "INSERT INTO shot_tag_links (shot_id, tag_id, is_primary, created_ms, updated_ms) VALUES "
                            "(1, " + g + ", 1, 1, 1), (1, " + k + ", 0, 2, 2), (2, " + g + ", 1, 1, 1), (3, " + k +
                            ", 1, 1, 1), (3, " + g + ", 0, 2, 2);";
  ASSERT_TRUE(d.exec(links).has_value());
  // "gone" was created first and so is listed first. Its count takes in every link, primary or
  // not.
  EXPECT_EQ(list()[0]["shotCount"], 3);

  // All three links to "gone" go. Only shot 1 is repinned: shot 2 has no tag left to promote, and
  // shot 3 already had "kept" as its primary.
  EXPECT_EQ(ok("tag_delete", {{"id", gone}}), (json{{"unlinked", 3}, {"repinned", 1}}));
  // Shots 1 and 3 each keep one link, now primary, and shot 2 has none. The inner ordering keeps
  // the joined text stable.
  EXPECT_EQ(d.query_text("SELECT group_concat(shot_id || ':' || tag_id || ':' || is_primary, ',') FROM "
                         "(SELECT * FROM shot_tag_links ORDER BY shot_id)")
                .value()
                .value_or(""),
            "1:" + k + ":1,3:" + k + ":1");
  EXPECT_EQ(refused("tag_delete", {{"id", gone}}), (json{{"code", "TAG.NOT_FOUND"}, {"detail", "标签不存在"}}));
}

TEST_F(TagTest, WithoutAnOpenCaseTheReadFailsAsARead) {
  ok("case_close");
  // The same missing case is reported by the kind of command: a list fails as a read, a create as
  // a save.
  EXPECT_EQ(err("tag_list")["code"], "DB.READ_FAILED");
  EXPECT_EQ(err("tag_create", {{"name", "a"}})["code"], "DB.SAVE_FAILED");
}

}  // namespace
}  // namespace qm::test
