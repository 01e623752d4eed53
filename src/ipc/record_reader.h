#pragma once
// Reading records that the page sends inside command arguments (CaseInfo, Project, ...): an
// object whose unknown keys are ignored, or an array of all the record's values in order.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/args.h"

namespace qm {

//! Path: a text that names a file or folder; it may not hold a NUL byte (the system would read
//! a shorter path, another file).
enum class FieldKind { Text, Path, Int, Float, Bool, Json, List };

enum class Presence {
  Required,   //!< must be present; null only for FieldKind::Json
  Nullable,   //!< may be missing or null, both read as null
  Defaulted,  //!< may be missing (read as null, the caller supplies the default); null refused
};

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  Presence presence = Presence::Required;
  RecordCheck element = nullptr;  //!< FieldKind::List: the check of each element
};

//! Checks a record against its fields and answers an object holding every field by key
//! (null where a nullable or defaulted field is absent); else the reader's message
//! ("missing field `k`", "invalid type: ...", "invalid length ...").
[[nodiscard]] std::expected<json, std::string> read_record(const json& v, std::string_view name,
                                             std::span<const FieldSpec> fields);

//! read_record as an argument check: the reader's message, none when the record reads.
inline std::optional<std::string> check_record(const json& v, std::string_view name,
                                               std::span<const FieldSpec> fields) {
  auto r = read_record(v, name, fields);
  if (!r) return r.error();
  return std::nullopt;
}

}  // namespace qm
