// The host pieces that need no window: page files, grants, folders, single instance.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "platform/page_files.h"
#include "platform/bridge.h"
#include "app/builtin.h"
#include "platform/dirs.h"
#include "platform/scoped_bookmarks.h"
#include "platform/single_instance.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

// Checks the pieces between the page and the system: the files served to the page, the commands
// each window may call, the program's folders, the hand-over between two starts, and the bridge
// script. Tests that write to disk do so in a temporary home or folder. A later start is played by
// building another SingleInstance on the same folder, or by loading the one shared bookmark store
// again.
TEST(PageFiles, EveryMissPathServesTheEntryDocument) {
  for (const char* p : {"", "/", "/index.html", "/cases/42", "/assets/missing-12345678.js", "/index.html?view=viewer",
                        "/a%20b"}) {
    auto r = lookup_page_file(p);
    ASSERT_TRUE(r) << p;
    // A miss is no error here, so only the key tells it apart: it names the entry document instead
    // of the path asked for.
    EXPECT_EQ(r->key, "/index.html") << p;
    EXPECT_EQ(r->content_type, "text/html; charset=utf-8");
    EXPECT_NE(r->body.find("<html"), std::string::npos);
  }
  // Without this flag the test would pass with nothing checked if no page file were a script.
  bool found_script = false;
  for (size_t i = 0; i < kPageFileCount; ++i) {
    const std::string key = kPageFiles[i].key;
    if (!key.ends_with(".js")) continue;
    auto r = lookup_page_file(key);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, key);
    EXPECT_EQ(r->content_type, "text/javascript; charset=utf-8");
    found_script = true;
  }
  EXPECT_TRUE(found_script);
  // The three valid pairs are the UTF-8 bytes of one character. "%zz" is no hex pair and stays as
  // written, and "+" is not turned into a space as form decoding would do.
  EXPECT_EQ(percent_decode("%E8%AF%81%zz+"), "证%zz+");
}

TEST(Grants, PerWindowLabel) {
  // Neither window's rights include the other's: main may minimize but not set_focus, and viewer
  // the reverse.
  EXPECT_TRUE(builtin_granted("plugin:window|minimize", "main"));
  EXPECT_FALSE(builtin_granted("plugin:window|minimize", "viewer"));
  EXPECT_TRUE(builtin_granted("plugin:window|set_focus", "viewer"));
  EXPECT_FALSE(builtin_granted("plugin:window|set_focus", "main"));
  for (const char* label : {"main", "viewer"}) {
    EXPECT_FALSE(builtin_granted("plugin:window|set_title", label));
    EXPECT_FALSE(builtin_granted("plugin:window|set_size", label));
    EXPECT_FALSE(builtin_granted("plugin:webview|create_webview_window", label));
    EXPECT_TRUE(builtin_granted("plugin:event|listen", label));
  }
  EXPECT_TRUE(builtin_granted("plugin:dialog|open", "main"));
  EXPECT_FALSE(builtin_granted("plugin:dialog|open", "viewer"));
  // A label that is neither of the two windows is refused even what main may do.
  EXPECT_FALSE(builtin_granted("plugin:dialog|open", "other"));
}

TEST(Dirs, PrivateTemporaryFolderIsOursOnly) {
  test::IsolatedHome home;
  const auto dir = private_temp_dir();
  ASSERT_TRUE(dir);
  struct stat st{};
  // lstat reports a link as a link, so the mode checked below is that of the path itself.
  ASSERT_EQ(lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(app_data_dir(), home.root() + "/home/.local/share/com.stillmaker.tool.v2");
  EXPECT_EQ(documents_dir(), home.root() + "/home/Documents");

  // A link planted at the folder's name is refused, not followed.
  test::TempDir other;
  test::EnvGuard tmp("TMPDIR", other.path());
  // The name ends in the user id, so users sharing one temporary folder get different names. The
  // test has to build the same name for its link to be in the way.
  const std::string planted = other.path() + "/com.stillmaker.tool.v2-" + std::to_string(getuid());
  // The link leads to a real folder of the same user, so a check of type and owner that followed
  // links would accept it.
  ASSERT_EQ(symlink(home.root().c_str(), planted.c_str()), 0);
  EXPECT_FALSE(private_temp_dir());
}

TEST(SingleInstance, SecondStartHandsOverToTheFirst) {
  test::TempDir dir;
  SingleInstance first(dir.path());
  // set_value throws when called twice, so one hand-over may run the callback only once.
  std::promise<void> focused;
  ASSERT_TRUE(first.listen([&] { focused.set_value(); }));
  SingleInstance second(dir.path());
  char arg0[] = "quillmark";
  char arg1[] = "/some/file.mp4";
  char* argv[] = {arg0, arg1};
  // True means a running instance took the message. The array has no closing null pointer, so the
  // count alone bounds it.
  EXPECT_TRUE(second.hand_over(2, argv));
  EXPECT_EQ(focused.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  struct stat st{};
  ASSERT_EQ(stat(first.socket_path().c_str(), &st), 0);
  // Connecting to a socket file needs write permission on Linux, so no bit may be set for group or
  // others.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(SingleInstance, LeftoverSocketNameIsTakenOver) {
  test::TempDir dir;
  {
    SingleInstance gone(dir.path());
    ASSERT_TRUE(gone.listen([] {}));
  }
  SingleInstance next(dir.path());
  char arg0[] = "quillmark";
  char* argv[] = {arg0};
  // The order matters: hand_over asks whether anybody still answers, and must say no before this
  // instance listens itself. Binding to a name that still exists fails with EADDRINUSE, so a
  // leftover must not stop listen.
  EXPECT_FALSE(next.hand_over(1, argv));
  EXPECT_TRUE(next.listen([] {}));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(ScopedBookmarks, StoreKeepsGrantedFoldersAcrossStarts) {
  test::IsolatedHome home;
  auto& store = ScopedBookmarks::instance();
  // The store is shared by the whole process, so it is loaded afresh from the empty home before
  // anything is checked.
  store.load();
  EXPECT_EQ(store.command("list", json::object()), json::array());
  store.command("grant", {{"path", "/data/cases"}});
  store.command("grant", {{"path", "/data/cases"}});
  store.command("grant", {{"path", "/media/usb"}});
  store.command("forget", {{"path", "/media/usb"}});
  // The whole text is compared, so layout and indent count too. The folder granted twice appears
  // once, and the forgotten one is gone.
  EXPECT_EQ(test::read_file_or_empty(app_data_dir() + "/scoped-bookmarks.json"), "{\n  \"bookmarks\": {\n    \"/data/cases\": []\n  }\n}");
  store.load();
  EXPECT_EQ(store.command("restore_all", json::object()), json::array({"/data/cases"}));
  // A folder that is not granted answers false rather than an error.
  EXPECT_EQ(store.command("restore", {{"path", "/media/usb"}}), json(false));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The bridge is assembled from the pieces of bridge.js: each transport's script is one whole
// function with the shared part once, its values as JSON strings, and nothing of the file's
// own markup.
TEST(BridgeScript, EachTransportIsOneWholeScriptWithItsValuesQuoted) {
  struct Case {
    std::string script;
    std::vector<std::string> lines;  // what the head must declare
  };
  // The key holds a quote and a backslash, which must come out escaped, and the text @LABEL@,
  // which must stay as it is. Filling in the label after the key, over the same text, would turn
  // it into "viewer".
  const std::vector<Case> cases = {
      {desktop_bridge_script("k\"@LABEL@\\", "viewer"),
       {"  const KEY = \"k\\\"@LABEL@\\\\\";\n", "  const LABEL = \"viewer\";\n"}},
      {headless_bridge_script("/00ff"), {"  const BASE = \"/00ff\";\n"}},
  };
  for (const Case& c : cases) {
    const std::string& s = c.script;
    EXPECT_TRUE(s.starts_with("(function () {\n  'use strict';\n  if (window.__QUILLMARK__) return;\n")) << s;
    EXPECT_TRUE(s.ends_with("  installDialogs(invoke);\n})();\n")) << s;
    for (const std::string& line : c.lines) EXPECT_NE(s.find(line), std::string::npos) << line;
    const size_t shared = s.find("function deliver(event, payload)");
    EXPECT_NE(shared, std::string::npos);
    // The search starts one past the first match, so a hit would be a second copy.
    EXPECT_EQ(s.find("function deliver(", shared + 1), std::string::npos) << "the shared part twice";
    EXPECT_EQ(s.find("//@"), std::string::npos) << "a piece marker was sent";
    EXPECT_EQ(s.find("@BASE@"), std::string::npos);
    EXPECT_EQ(s.find("Object.defineProperty(window, '__QUILLMARK__'"), s.rfind("Object.defineProperty(window, '__QUILLMARK__'"));
  }
  EXPECT_NE(cases[0].script.find("window.webkit.messageHandlers.ipc"), std::string::npos);
  EXPECT_NE(cases[1].script.find("new EventSource(BASE + '/events')"), std::string::npos);
}

}  // namespace
}  // namespace qm
