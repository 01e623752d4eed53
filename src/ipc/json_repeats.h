#pragma once
// JSON text read as the usual reader does, except that a key given twice in one object is
// noted rather than silently taken at its last value: a record with a repeated key fails its
// read, in command arguments and in files alike.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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
};

//! Parses one JSON value (white space around it allowed, nothing else; a UTF-8 byte-order mark
//! is skipped as the usual reader does). max_depth 0: no limit on nesting; otherwise deeper
//! text fails with "recursion limit exceeded". The error is the reader's message.
[[nodiscard]] std::expected<JsonReading, std::string> read_json_noting_repeats(std::string_view text, int max_depth = 0);

}  // namespace qm
