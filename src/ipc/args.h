#pragma once
// Typed reading of a command's arguments. Each command declares its arguments in the
// command table; they are checked in order before the body runs, so bodies read them
// with the plain accessors below.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "ipc/json_repeats.h"

namespace qm {

enum class ArgType { Text, Integer, U64, U32, I32, U8, Number, Bool, Texts, Integers, Json, Record };

//! A record reader check: empty when the value reads as the record, else the reason.
using RecordCheck = std::optional<std::string> (*)(const json&);

//! What a path argument names, and so which forms of it are refused before the command runs.
enum class PathForm : uint8_t {
  //! A file or folder the command acts on: absolute ("/" first). A relative one would be taken
  //! from the program's working folder, which the page never means; an optional one may be
  //! empty (or blank), which reads as not given.
  Absolute,
  //! A path as it was stored (a case database row, relative to the open case or absolute; a
  //! remembered folder or a bookmark's key): the command compares it with what is stored or
  //! keeps it as text, and acts on a file only as the case's own rules allow.
  Stored,
  //! A name or name piece inside a folder the command chooses; the command checks it.
  Name,
  //! A path the command accepts only inside a folder of its own (and refuses otherwise, with
  //! its own text, before it touches anything).
  Confined,
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
  RecordCheck check = nullptr;  //!< for ArgType::Record
  //! A path (Text) or paths (Texts): the system reads a path only up to a NUL byte, so one
  //! that holds a NUL names another file and is refused before the command runs.
  bool path = false;
  //! The failure code of that refusal when it differs from the command's own.
  std::string_view path_code = {};
  //! The detail of an empty or relative path's refusal when the command names its own.
  std::string_view path_text = {};
  PathForm form = PathForm::Absolute;  //!< for a path
  bool trimmed = false;                //!< the command trims blanks around the path itself
};

//! The reader's text for a value of the wrong kind: "invalid type: {found}, expected {what}".
std::string invalid_type(const json& v, std::string_view expected);
//! Checks one value against a type; empty when it fits, else the reason text.
std::optional<std::string> check_arg_value(const json& v, ArgType type, RecordCheck check);
//! The argument error: "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
//! Checks the payload against the declared arguments in order; the first failure is the
//! plain text "invalid args `{key}` for command `{name}`: {reason}". A record argument in which
//! the text gave a key twice (repeated) fails with "duplicate field `{key}`".
std::optional<std::string> check_args(std::string_view command, const json& payload,
                                      bool bytes_payload, const std::vector<ArgSpec>& specs,
                                      const RepeatedKey* repeated = nullptr);

//! The first path argument of the payload that holds a NUL byte, in declaration order.
const ArgSpec* path_with_nul(const json& payload, const std::vector<ArgSpec>& specs);
//! The detail text of a refused path.
inline constexpr std::string_view kNulPathText = "路径含有空字符 (NUL)";
inline constexpr std::string_view kEmptyPathText = "路径为空";
inline constexpr std::string_view kRelativePathText = "路径不是绝对路径";

//! A path argument refused before the command runs: which, the value and why.
struct RefusedPath {
  const ArgSpec* spec;
  std::string value;
  std::string_view detail;  //!< one of the texts above
  std::string_view reason;  //!< the plain text form's reason, after "invalid value: "
};
//! The first path argument of the payload, in declaration order, that holds a NUL byte, or is
//! an absolute path's argument that is empty or relative; none when all pass.
std::optional<RefusedPath> refused_path(const json& payload, const std::vector<ArgSpec>& specs);

//! Read access to an already checked payload.
class Args {
 public:
  explicit Args(const json& payload) : m_payload(payload) {}

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  std::optional<int64_t> opt_integer(std::string_view key) const;
  std::optional<uint64_t> opt_u64(std::string_view key) const;
  double number(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::vector<int64_t> integers(std::string_view key) const;
  //! The raw value; null when missing.
  const json& raw(std::string_view key) const;
  bool has(std::string_view key) const;

 private:
  const json& m_payload;
};

}  // namespace qm

namespace qm::arg {
// Declarations for command-table rows: arg::text("path"), arg::opt(arg::integer("id")).
inline ArgSpec text(std::string_view k) { return {k, ArgType::Text}; }
inline ArgSpec integer(std::string_view k) { return {k, ArgType::Integer}; }
inline ArgSpec u64(std::string_view k) { return {k, ArgType::U64}; }
inline ArgSpec u32(std::string_view k) { return {k, ArgType::U32}; }
inline ArgSpec i32(std::string_view k) { return {k, ArgType::I32}; }
inline ArgSpec u8(std::string_view k) { return {k, ArgType::U8}; }
inline ArgSpec number(std::string_view k) { return {k, ArgType::Number}; }
inline ArgSpec boolean(std::string_view k) { return {k, ArgType::Bool}; }
inline ArgSpec texts(std::string_view k) { return {k, ArgType::Texts}; }
inline ArgSpec integers(std::string_view k) { return {k, ArgType::Integers}; }
//! An absolute path; code: the failure code of a refused path when not the command's own;
//! text: the detail of an empty or relative one when the command has its own.
inline ArgSpec path(std::string_view k, std::string_view code = {}, std::string_view text = {}) {
  return {.key = k, .type = ArgType::Text, .path = true, .path_code = code, .path_text = text};
}
inline ArgSpec paths(std::string_view k, std::string_view code = {}) {
  return {.key = k, .type = ArgType::Texts, .path = true, .path_code = code};
}
//! A path the command confines to a folder of its own.
inline ArgSpec confined_path(std::string_view k, std::string_view code = {}) {
  return {.key = k, .type = ArgType::Text, .path = true, .path_code = code, .form = PathForm::Confined};
}
//! A path compared with, or kept as, stored text.
inline ArgSpec stored_path(std::string_view k, std::string_view code = {}) {
  return {.key = k, .type = ArgType::Text, .path = true, .path_code = code, .form = PathForm::Stored};
}
//! A file name (or a piece of one) that the command places in a folder of its choosing.
inline ArgSpec file_name(std::string_view k, std::string_view code = {}) {
  return {.key = k, .type = ArgType::Text, .path = true, .path_code = code, .form = PathForm::Name};
}
inline ArgSpec any(std::string_view k) { return {k, ArgType::Json}; }
inline ArgSpec record(std::string_view k, RecordCheck check) { return {k, ArgType::Record, false, check}; }
//! A path the command trims of blanks itself before it uses it.
inline ArgSpec trimmed(ArgSpec s) {
  s.trimmed = true;
  return s;
}
inline ArgSpec opt(ArgSpec s) {
  s.optional = true;
  return s;
}
}  // namespace qm::arg
