// Arguments nested deeper than the channels read. The fault: a body 60,000 levels deep in
// shot_set_watermarks' wm_fixed or shot_upsert's layout was parsed whole and then written out
// for the database, one stack frame per level, and the process died of it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/builtin.h"
#include "db/row_reader.h"
#include "ipc/json_repeats.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

constexpr int kHuge = 100000;

// A value of `levels` containers, one inside the other: arrays, or objects with one member
// each, the innermost empty (a value inside it would be one level more).
std::string nested(int levels, bool objects) {
  std::string out;
  out.reserve(static_cast<size_t>(levels) * 6);
  for (int i = 1; i < levels; ++i) out += objects ? "{\"a\":" : "[";
  out += objects ? "{}" : "[]";
  for (int i = 1; i < levels; ++i) out += objects ? "}" : "]";
  return out;
}

std::string too_deep_text(const std::string& key, const std::string& cmd) {
  return "invalid args `" + key + "` for command `" + cmd + "`: recursion limit exceeded";
}

struct DeepCase {
  const char* cmd;
  const char* arg;       // the argument the refusal names
  const char* before;    // body text before the nested value
  const char* after;     // and after it
  int levels;
  bool objects;
  bool refused;
};

// Nesting is counted from the body: the outermost value of an argument is the first level.
const DeepCase kDeepCases[] = {
    {"shot_set_watermarks", "wm_fixed", R"({"rel_path":"a.png","wm_fixed":)", "}", kHuge, false, true},
    {"shot_set_watermarks", "wm_fixed", R"({"rel_path":"a.png","wm_fixed":)", "}", kHuge, true, true},
    {"shot_upsert", "shot", R"({"shot":{"id":1,"layout":)", "}}", kHuge, true, true},
    {"shot_set_watermarks", "wm_applied", R"({"rel_path":"a.png","wm_applied":)", "}", 513, false, true},
    {"shot_set_watermarks", "wm_applied", R"({"rel_path":"a.png","wm_applied":)", "}", 512, false, false},
    {"app_ready", "extra", R"({"extra":)", "}", kHuge, false, true},
};

TEST(DeepArguments, HeadlessBodyIsRefusedBeforeTheCommandRunsAndTheNextCallIsAnswered) {
  test::IsolatedHome home;
  NullHost host;
  App app(host);
  for (const DeepCase& c : kDeepCases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.arg + " " + std::to_string(c.levels));
    auto read = read_headless_call(std::string(c.before) + nested(c.levels, c.objects) + c.after);
    ASSERT_TRUE(read) << read.error();
    InvokeMessage msg;
    msg.cmd = c.cmd;
    msg.payload = std::move(read->message);
    msg.deep_arg = std::move(read->deep_arg);
    auto answer = test::send(app, std::move(msg));
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    const Reply r = answer.get();
    if (c.refused) {
      EXPECT_EQ(r.value, too_deep_text(c.arg, c.cmd));
    } else {
      EXPECT_NE(r.value, too_deep_text(c.arg, c.cmd));  // read whole; refused for want of a case
    }
    EXPECT_TRUE(test::call(app, "app_ready").ok);
  }
}

TEST(DeepArguments, DesktopMessageKeepsItsCallAndNamesTheArgument) {
  const std::string head = R"({"key":"k","id":7,"cmd":"shot_set_watermarks","args":{"rel_path":"a.png","wm_fixed":)";
  for (const bool objects : {false, true}) {
    auto read = read_desktop_call(head + nested(kHuge, objects) + "}}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->message["id"], 7);
    EXPECT_EQ(read->message["cmd"], "shot_set_watermarks");
    EXPECT_EQ(read->message["args"]["rel_path"], "a.png");
    EXPECT_EQ(read->deep_arg, "wm_fixed");
  }
  // Counted from inside args, as on the headless channel.
  EXPECT_EQ(read_desktop_call(head + nested(512, false) + "}}")->deep_arg, std::nullopt);
  EXPECT_EQ(read_desktop_call(head + nested(513, false) + "}}")->deep_arg, "wm_fixed");
  // A message whose own members nest too deep cannot be told from a stray script's.
  EXPECT_FALSE(read_desktop_call(R"({"key":)" + nested(kHuge, false) + "}"));
  EXPECT_FALSE(read_desktop_call("[1]"));
  EXPECT_FALSE(read_desktop_call("{"));
}

// The window, dialog and event commands that the hosts answer themselves refuse it too.
TEST(DeepArguments, BuiltInCommandsRefuseThem) {
  struct NoWindows : WindowOps {
    void window_command(const std::string&, std::string_view, const json&, Responder r) override { r.resolve(true); }
    void dialog_command(const std::string&, std::string_view, const json&, Responder r) override { r.resolve(true); }
  } ops;
  NullHost host;
  App app(host);
  auto read = read_headless_call(R"({"event":"x","payload":)" + nested(kHuge, false) + "}");
  ASSERT_TRUE(read);
  InvokeMessage msg;
  msg.cmd = "plugin:event|emit";
  msg.payload = std::move(read->message);
  msg.deep_arg = std::move(read->deep_arg);
  std::optional<Reply> got;
  msg.responder = Responder([&got](Reply r) { got = std::move(r); });
  handle_builtin(app, ops, std::move(msg));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value, too_deep_text("payload", "emit"));
}

TEST(DeepArguments, FilesKeepFailingOnThem) {
  EXPECT_EQ(read_json_noting_repeats(nested(kHuge, true), kMaxJsonDepth).error(), "recursion limit exceeded");
  const auto noted = read_json_noting_repeats(R"({"a":[)" + nested(kHuge, false) + R"(,2],"b":3})", 8, DepthRule::Note);
  ASSERT_TRUE(noted);
  // The keys of the members around it: "a", then eight arrays, which have no keys.
  std::vector<std::string> around(9);
  around[0] = "a";
  EXPECT_EQ(noted->too_deep, around);
  // What lies beside the deep value is read as written.
  EXPECT_EQ(noted->value["b"], 3);
  EXPECT_EQ(noted->value["a"].back(), 2);
}

// Stored settings are read with the same limit: a row holding a deeper text reads as null.
TEST(DeepArguments, StoredJsonNestedTooDeepReadsAsNull) {
  EXPECT_TRUE(json_or_null(nested(kHuge, false)).is_null());
  EXPECT_TRUE(json_or_null(nested(kHuge, true)).is_null());
  // The deepest value the channel lets through is read back.
  EXPECT_FALSE(json_or_null(nested(512, false)).is_null());
}

}  // namespace
}  // namespace qm
