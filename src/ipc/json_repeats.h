#pragma once
// JSON text read as the usual reader does, except that a key given twice in one object is
// noted rather than silently taken at its last value: a record with a repeated key fails its
// read, in command arguments and in files alike. Nesting is held to a limit while the text is
// read (the reader keeps its own stack), so no text can build a value too deep to handle.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"

namespace qm {

//! The first key met twice in one object, and where it stands in the outermost value.
struct RepeatedKey {
  std::string key;
  std::string top_key;   //!< outermost value an object: the member it stands in (the key itself at that level)
  size_t top_index = 0;  //!< outermost value an array: the element it stands in
};

struct JsonReading {
  json value;
  std::optional<RepeatedKey> repeated;
  //! With DepthRule::Note, the text nested deeper than the limit: the keys of the members that
  //! enclose the first value too deep, outermost first (an array's level gives an empty key).
  //! value then holds the text without its too-deep values.
  std::optional<std::vector<std::string>> too_deep;
};

//! What a read does with text nested deeper than its limit: fail, or leave the deep values out
//! and note where they stood (a command channel, which refuses the call naming the argument).
enum class DepthRule { Fail, Note };

//! Parses one JSON value (white space around it allowed, nothing else; a UTF-8 byte-order mark
//! is skipped as the usual reader does). max_depth 0: no limit on nesting; otherwise deeper
//! text fails with "recursion limit exceeded", or is noted (DepthRule::Note). The error is the
//! reader's message.
[[nodiscard]] std::expected<JsonReading, std::string> read_json_noting_repeats(std::string_view text, int max_depth = 0,
                                                                              DepthRule rule = DepthRule::Fail);

//! One call's text as a command channel reads it, nested at most kMaxJsonDepth levels below the
//! arguments object. deep_arg names the argument that nested deeper (empty when the arguments
//! are not an object): its deep values are left out, and the argument check refuses the call.
struct ChannelCall {
  json message;
  std::optional<RepeatedKey> repeated;  //!< headless only: the message is the arguments
  std::optional<std::string> deep_arg;
};
//! The headless channel's body: the arguments object itself. The error is the reader's message.
[[nodiscard]] std::expected<ChannelCall, std::string> read_headless_call(std::string_view body);
//! The desktop channel's message {key, id, cmd, args}; it keeps its key, id and cmd when args
//! nests too deep, so the call is answered. None for text that is not a JSON object.
[[nodiscard]] std::optional<ChannelCall> read_desktop_call(std::string_view text);

//! The reason the argument check gives for an argument that nests too deep.
inline constexpr std::string_view kTooDeepReason = "recursion limit exceeded";

}  // namespace qm
