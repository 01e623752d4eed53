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
//! A path; code: the failure code of a refused path when not the command's own.
inline ArgSpec path(std::string_view k, std::string_view code = {}) {
  return {.key = k, .type = ArgType::Text, .path = true, .path_code = code};
}
inline ArgSpec paths(std::string_view k, std::string_view code = {}) {
  return {.key = k, .type = ArgType::Texts, .path = true, .path_code = code};
}
inline ArgSpec any(std::string_view k) { return {k, ArgType::Json}; }
inline ArgSpec record(std::string_view k, RecordCheck check) { return {k, ArgType::Record, false, check}; }
inline ArgSpec opt(ArgSpec s) {
  s.optional = true;
  return s;
}
}  // namespace qm::arg
