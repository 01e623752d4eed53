#pragma once
// The one error record of every command, and the clock all backend times come from.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

//! The JSON value of commands, records and events: objects keep their members in the order
//! they were written, which is the order the page and stored files see.
using json = nlohmann::ordered_json;

//! How deep JSON read from outside (command arguments, stored settings) may nest. Copying,
//! comparing and writing a value out recurse once per level, so a deeper text is refused as it
//! is read, never built; no record of the page comes near it.
inline constexpr int kMaxJsonDepth = 512;

struct AppError {
  std::string code;    //!< area and reason joined by a point, e.g. "DB.TIMEOUT"
  json params;         //!< null, or an object naming the subject ({path}, {name}, {url})
  std::string detail;  //!< human message; may be empty

  bool operator==(const AppError&) const = default;
};

//! An error without params.
AppError app_error_new(std::string code, std::string detail);
//! Same as app_error_new (kept for callers that copy borrowed texts).
AppError app_error_from_strs(std::string_view code, std::string_view detail);
//! An error whose params is the object {key: subject}; key is "path", "name" or "url".
AppError app_error_with_params(std::string code, std::string detail, std::string_view key,
                               std::string subject);
//! Convenience of the same form for fixed code and detail texts.
AppError app_error_text_with_params(std::string_view code, std::string_view detail,
                                    std::string_view key, std::string subject);
//! Wire form sent to the page: {code, detail[, params]}; params left out when null.
json app_error_to_json(const AppError& e);
//! Developer rendering used where a whole error goes into a log line or a fatal message.
std::string app_error_debug(const AppError& e);

//! Wall-clock milliseconds since the Unix epoch; 0 when the clock reads before 1970.
int64_t now_ms();
//! The same rule applied to a given (seconds, nanoseconds) reading; exposed for tests.
int64_t unix_ms_from(int64_t secs, int64_t nanos);

}  // namespace qm
