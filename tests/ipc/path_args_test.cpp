// Paths the page sends are checked before a command runs. One that holds a NUL byte: the system
// would read only the text before it, a file the user never named. One that is empty or
// relative: the system would take it from the program's working folder, which the page never
// means. Every path argument of every command refuses both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "ipc/args.h"
#include "ipc/command.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

using test::call;

// A text argument whose key names a path or folder is declared as a path.
bool looks_like_path(std::string_view key) {
  return key == "path" || key == "paths" || key == "src" || key == "dst" || key == "dir" || key == "root" ||
         key.ends_with("_path") || key.ends_with("_dir") || key.ends_with("_paths");
}

// Everything below a folder: relative name to contents ("/" for a folder).
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "/" : test::read_file_or_empty(e.path().string());
  }
  return out;
}

// A valid value of each kind, so that only the path under test can be refused.
json plain_value(const ArgSpec& spec, const std::string& free_path) {
  switch (spec.type) {
    case ArgType::Text: return spec.path ? json(free_path) : json("x");
    case ArgType::Texts: return spec.path ? json::array({free_path}) : json::array({"x"});
    case ArgType::Integer:
    case ArgType::U64:
    case ArgType::U32:
    case ArgType::I32:
    case ArgType::U8: return 1;
    case ArgType::Number: return 1.5;
    case ArgType::Bool: return false;
    case ArgType::Integers: return json::array({1});
    case ArgType::Json: return nullptr;
    case ArgType::Record: break;
  }
  return nullptr;
}

TEST(NulPaths, PathKeysAreDeclaredAsPaths) {
  for (const auto& row : command_table()) {
    for (const auto& a : row.args) {
      if (a.type == ArgType::Text || a.type == ArgType::Texts) {
        EXPECT_TRUE(!looks_like_path(a.key) || a.path) << row.name << " " << a.key;
      }
      if (a.path) {
        EXPECT_TRUE(a.type == ArgType::Text || a.type == ArgType::Texts) << row.name << " " << a.key;
      }
    }
  }
}

// The fault this guards: "a.txt\0.png" read as "a.txt" made the copy's free-name search spin
// for ever, and removes, moves and writes act on "a.txt" and answer success.
TEST(NulPaths, EveryPathArgumentOfEveryCommandIsRefusedAndNothingIsTouched) {
  test::IsolatedHome home;
  test::TempDir dir;
  test::write_file(dir.file("a.txt"), "keep");
  test::write_file(dir.file("sub/b.txt"), "keep too");
  const auto before = tree_of(dir.path());
  NullHost host;
  App app(host);

  int refused = 0;
  for (const auto& row : command_table()) {
    for (const auto& target : row.args) {
      if (!target.path) continue;
      const bool is_name = target.key == "name";
      const std::string cut = is_name ? std::string("a.txt\0.png", 10) : dir.file("a.txt") + std::string("\0.png", 5);
      json args = json::object();
      bool buildable = true;
      for (const auto& a : row.args) {
        if (a.type == ArgType::Record) buildable = false;
        args[std::string(a.key)] = plain_value(a, dir.file("sub"));
      }
      ASSERT_TRUE(buildable) << row.name << ": a row with a record and a path needs a record here";
      args[std::string(target.key)] = target.type == ArgType::Texts ? json::array({dir.file("sub"), cut}) : json(cut);

      const Reply r = call(app, std::string(row.name), args, "main", std::chrono::seconds(20));
      SCOPED_TRACE(std::string(row.name) + " " + std::string(target.key));
      EXPECT_FALSE(r.ok) << r.value;
      std::string code(target.path_code);
      if (code.empty() && row.shape == Shape::Job && row.error_mode == JobErrorMode::Code) code = row.error_code;
      if (code.empty()) {
        ASSERT_TRUE(r.value.is_string()) << r.value;
        EXPECT_EQ(r.value.get<std::string>(), "invalid args `" + std::string(target.key) + "` for command `" +
                                                  std::string(row.name) +
                                                  "`: invalid value: a path that holds a NUL byte");
      } else {
        ASSERT_TRUE(r.value.is_object()) << r.value;
        EXPECT_EQ(r.value.value("code", ""), code);
        EXPECT_EQ(r.value.value("params", json()), (json{{is_name ? "name" : "path", cut}}));
        EXPECT_EQ(r.value.value("detail", ""), kNulPathText);
      }
      EXPECT_EQ(tree_of(dir.path()), before);
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(NulPaths, TextsThatAreNoPathsMayHoldNul) {
  // A note or a name is the user's text, not a path: the check leaves it alone.
  const std::vector<ArgSpec> specs = {arg::text("name"), arg::path("path")};
  EXPECT_EQ(path_with_nul({{"name", std::string("a\0b", 3)}, {"path", "/x"}}, specs), nullptr);
  EXPECT_EQ(path_with_nul({{"name", "a"}, {"path", std::string("/x\0", 3)}}, specs), &specs[1]);
  const std::vector<ArgSpec> list = {arg::paths("paths")};
  EXPECT_EQ(path_with_nul({{"paths", json::array({"/a", std::string("/b\0c", 4)})}}, list), &list[0]);
  EXPECT_EQ(path_with_nul({{"paths", json::array({"/a", "/b"})}}, list), nullptr);
}

// The fault this guards: `remove_dir {"path":".."}` removed the parent of the working folder
// with every sibling, and copies with an empty folder landed in the working folder.
TEST(PathArgs, EmptyAndRelativeFormsAreRefusedAndTheWorkingFolderIsLeftAlone) {
  test::IsolatedHome home;
  // A decoy tree with the working folder inside it; absolute arguments point elsewhere.
  const std::string decoy = home.root() + "/decoy";
  const std::string work = decoy + "/work";
  test::write_file(decoy + "/sibling/keep.txt", "sibling");
  test::write_file(work + "/a/b", "inside");
  test::write_file(work + "/x", "inside too");
  test::TempDir elsewhere;
  test::write_file(elsewhere.file("sub/c.txt"), "c");
  const auto before = tree_of(decoy);
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(work.c_str()), 0);
  NullHost host;
  App app(host);

  for (const auto& row : command_table()) {
    for (const auto& target : row.args) {
      if (!target.path) continue;
      for (const std::string form : {"", ".", "..", "a/b", "./x"}) {
        json args = json::object();
        for (const auto& a : row.args) args[std::string(a.key)] = plain_value(a, elsewhere.file("sub"));
        args[std::string(target.key)] = target.type == ArgType::Texts ? json::array({form}) : json(form);
        SCOPED_TRACE(std::string(row.name) + " " + std::string(target.key) + " = \"" + form + "\"");
        const Reply r = call(app, std::string(row.name), args, "main", std::chrono::seconds(20));
        // An optional path left empty is not given; a name is placed in the command's own folder;
        // a stored path is compared with stored text (or kept as text), never taken from here.
        const bool not_given = target.optional && form.empty() && target.type == ArgType::Text;
        const bool placed = target.form == PathForm::Name && (form == "a/b" || form == "./x");
        if (!not_given && !placed && target.form != PathForm::Stored) {
          EXPECT_FALSE(r.ok) << r.value;
        }
        if (!r.ok && !not_given && target.form == PathForm::Absolute) {
          std::string code(target.path_code);
          if (code.empty() && row.shape == Shape::Job && row.error_mode == JobErrorMode::Code) code = row.error_code;
          std::string detail(form.empty() ? kEmptyPathText : kRelativePathText);
          if (!target.path_text.empty()) detail = target.path_text;
          if (code.empty()) {
            EXPECT_TRUE(r.value.is_string()) << r.value;
          } else {
            EXPECT_EQ(r.value.value("code", ""), code) << r.value;
            EXPECT_EQ(r.value.value("detail", ""), detail) << r.value;
          }
        }
        EXPECT_EQ(tree_of(decoy), before);
      }
    }
  }
  ASSERT_EQ(::chdir(old_cwd), 0);
}

}  // namespace
}  // namespace qm
