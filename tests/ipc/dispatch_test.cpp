// The dispatcher and the argument rules, driven through real command-table rows and
// through rows made for the test.
#include <gtest/gtest.h>

#include "ipc/args.h"
#include "ipc/command.h"
#include "ipc/dispatcher.h"
#include "ipc/json_repeats.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

using test::call;

// The row must match byte for byte: a change of case, a trailing space or newline, a missing last
// letter and the empty name each find no command.
TEST(Dispatch, MatchesNamesExactly) {
  NullHost host;
  App app(host);
  EXPECT_TRUE(call(app, "app_ready").ok);
  for (const char* near : {"App_ready", "app_ready ", "app_read", "app_ready\n", ""}) {
    InvokeMessage msg;
    msg.cmd = near;
    // The return value alone tells that no row matched, so the message needs no responder.
    EXPECT_FALSE(dispatch_command(app, msg)) << '"' << near << '"';
  }
  // The flag shows that the exact name really ran its command; it is read under the mutex of the
  // boot state.
  std::lock_guard lock(app.boot.mu);
  EXPECT_TRUE(app.boot.ready);
}

struct ArgCase {
  ArgType type;
  json value;
  const char* reason;  // empty: accepted
};

// Empty on purpose: it only ties the parameter type to the suite, so each row below runs and fails
// as a test of its own.
class ArgRules : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgRules, ChecksTypeAndRange) {
  const auto& c = GetParam();
  // The check answers with the reason for a refusal, or with nothing when the value is accepted.
  const auto r = check_arg_value(c.value, c.type, nullptr);
  if (std::string(c.reason).empty()) {
    EXPECT_FALSE(r) << *r;
  } else {
    // Stops here when there is no reason, since the next line dereferences it.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.reason);
  }
}

// A value of the wrong kind reads "invalid type", a whole number outside the range "invalid
// value": for U8, 255 passes and 256 does not. 3.0 counts as floating point although it is whole,
// and 9223372036854775808 is one above the i64 maximum. A bad list element is reported by itself,
// not as the list. Null is refused as text but accepted as free JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgRules,
    ::testing::Values(
        ArgCase{ArgType::Number, json(12), ""}, ArgCase{ArgType::Number, json(1.5), ""},
        ArgCase{ArgType::Text, json(5), "invalid type: integer `5`, expected a string"},
        ArgCase{ArgType::Integer, json::parse("3.0"), "invalid type: floating point `3.0`, expected i64"},
        ArgCase{ArgType::Integer, json("7"), "invalid type: string \"7\", expected i64"},
        ArgCase{ArgType::Integer, json::parse("9223372036854775808"),
                "invalid value: integer `9223372036854775808`, expected i64"},
        ArgCase{ArgType::U8, json(255), ""}, ArgCase{ArgType::U8, json(256), "invalid value: integer `256`, expected u8"},
        ArgCase{ArgType::U32, json(-1), "invalid value: integer `-1`, expected u32"},
        ArgCase{ArgType::U64, json::parse("18446744073709551615"), ""},
        ArgCase{ArgType::U64, json(-1), "invalid value: integer `-1`, expected u64"},
        ArgCase{ArgType::U64, json(2.5), "invalid type: floating point `2.5`, expected u64"},
        ArgCase{ArgType::I32, json(-10), ""},
        ArgCase{ArgType::I32, json(2147483648LL), "invalid value: integer `2147483648`, expected i32"},
        ArgCase{ArgType::Bool, json(1), "invalid type: integer `1`, expected a boolean"},
        ArgCase{ArgType::Texts, json::array({"a", 1}), "invalid type: integer `1`, expected a string"},
        ArgCase{ArgType::Integers, json::object(), "invalid type: map, expected a sequence"},
        ArgCase{ArgType::Text, json(nullptr), "invalid type: null, expected a string"},
        ArgCase{ArgType::Json, json(nullptr), ""}));

TEST(Args, RejectionTextsNameKeyAndCommand) {
  const std::vector<ArgSpec> specs = {arg::text("video_id"), arg::opt(arg::text("color")), arg::number("position")};
  // Both required keys are missing here; the first in spec order is the one named.
  EXPECT_EQ(*check_args("video_set_position", json::object(), false, specs),
            "invalid args `video_id` for command `video_set_position`: command video_set_position missing required "
            "key video_id");
  // The absent color is passed over because it is optional, so the check gets as far as position.
  EXPECT_EQ(*check_args("video_set_position", {{"video_id", "v"}, {"position", "x"}}, false, specs),
            "invalid args `position` for command `video_set_position`: invalid type: string \"x\", expected f64");
  // An optional argument may also be given as null.
  EXPECT_FALSE(check_args("video_set_position", {{"video_id", "v"}, {"color", nullptr}, {"position", 12}}, false, specs));
  // The flag marks a bytes payload, which changes the reason for the same empty object.
  EXPECT_EQ(*check_args("hash_video", json::object(), true, {arg::text("path")}),
            "invalid args `path` for command `hash_video`: command hash_video expected a value for key path but the IPC "
            "call used a bytes payload");
}

struct RepeatCase {
  const char* text;
  const char* key;  // empty: no key given twice
  const char* top_key;
  size_t top_index;
};

// The usual reader keeps the last of two equal keys; the repeat is noted with where it stands.
TEST(JsonRepeats, NotesTheFirstKeyGivenTwice) {
  // Equal keys count only within one object: "a" in the outer and inner object of the first row is
  // no repeat, nor is "ts" in two separate records. In the third row both "c" and "d" are
  // repeated; "c" comes first, inside element 1 of the outer array, so the index is 1.
  const RepeatCase cases[] = {
      {R"({"a":1,"b":{"a":2}})", "", "", 0},
      {R"({"records":[{"ts":1},{"ts":2,"x":0,"ts":3}]})", "ts", "records", 0},
      {R"([{"a":1},{"b":[{"c":1,"c":2}]},{"d":1,"d":1}])", "c", "", 1},
      {R"([1,{"a":1,"a":2}])", "a", "", 1},
      {R"({"k":1,"k":2})", "k", "k", 0},
  };
  for (const auto& c : cases) {
    auto r = read_json_noting_repeats(c.text);
    ASSERT_TRUE(r) << c.text;
    if (std::string(c.key).empty()) {
      EXPECT_FALSE(r->repeated) << c.text;
      continue;
    }
    ASSERT_TRUE(r->repeated) << c.text;
    EXPECT_EQ(r->repeated->key, c.key) << c.text;
    // Where the repeat stands is told by member key under an object and by index under an array;
    // the row's other field is filler.
    if (r->value.is_object()) {
      EXPECT_EQ(r->repeated->top_key, c.top_key) << c.text;
    } else {
      EXPECT_EQ(r->repeated->top_index, c.top_index) << c.text;
    }
  }
  EXPECT_EQ(read_json_noting_repeats(R"({"k":1,"k":2})")->value, json({{"k", 2}}));
  // With a limit of 3, the fourth array is refused, while the number inside the third adds no
  // level.
  EXPECT_EQ(read_json_noting_repeats("[[[[1]]]]", 3).error(), "recursion limit exceeded");
  EXPECT_TRUE(read_json_noting_repeats("[[[1]]]", 3));
  // Column 4 is the closing bracket, counted from 1.
  EXPECT_EQ(read_json_noting_repeats("[1,]").error(),
            "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
            "literal");
}

TEST(Args, RecordGivenAKeyTwiceIsRefused) {
  // The record's own check accepts everything, so a refusal below can only come from the repeated
  // key.
  const std::vector<ArgSpec> specs = {arg::text("id"), arg::record("records", [](const json&) -> std::optional<std::string> {
                                        return std::nullopt;
                                      })};
  // The parsed value no longer shows a repeat, which is why it is handed over separately.
  const json payload = {{"id", "x"}, {"records", json::array()}};
  const RepeatedKey in_records{"ts", "records", 0};
  const RepeatedKey elsewhere{"ts", "other", 0};
  EXPECT_EQ(*check_args("save_x", payload, false, specs, &in_records),
            "invalid args `records` for command `save_x`: duplicate field `ts`");
  // A repeat under a key that no spec declares does not refuse the call.
  EXPECT_FALSE(check_args("save_x", payload, false, specs, &elsewhere));
  // Free JSON arguments keep the usual reader's rule (the last value counts).
  EXPECT_FALSE(check_args("save_x", {{"records", json::object()}}, false, {arg::any("records")}, &in_records));
}

}  // namespace
}  // namespace qm
