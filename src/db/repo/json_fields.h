#pragma once
// Small accessors over a record object checked by read_record: every field is present, and
// null stands for an absent optional value.
#include <optional>
#include <string>

#include "lib/app_error.h"

namespace qm::jf {

inline std::string text(const json& o, const char* k) { return o.at(k).get<std::string>(); }
inline int64_t integer(const json& o, const char* k) { return o.at(k).get<int64_t>(); }
inline double real(const json& o, const char* k) { return o.at(k).get<double>(); }
inline bool flag(const json& o, const char* k) { return o.at(k).get<bool>(); }
inline std::optional<std::string> opt_text(const json& o, const char* k) {
  const auto& v = o.at(k);
  return v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
}
inline std::optional<int64_t> opt_int(const json& o, const char* k) {
  const auto& v = o.at(k);
  return v.is_null() ? std::nullopt : std::optional(v.get<int64_t>());
}
inline std::optional<double> opt_real(const json& o, const char* k) {
  const auto& v = o.at(k);
  return v.is_null() ? std::nullopt : std::optional(v.get<double>());
}
inline std::optional<bool> opt_flag(const json& o, const char* k) {
  const auto& v = o.at(k);
  return v.is_null() ? std::nullopt : std::optional(v.get<bool>());
}
template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}
//! Compact JSON text with object members ordered by key, at every depth (how JSON-valued
//! settings are stored, whatever order the page sent them in).
inline std::string compact(const json& v) {
  return nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qm::jf
