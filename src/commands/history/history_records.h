#pragma once
// The records of the Toolbox's run histories and their file form: one JSON array of objects,
// written compact with each record's keys in a fixed order and text outside ASCII as UTF-8.
// Reading is strict, for a file and for a list the page sends alike: every field but the
// optional byte counts is required, types are exact (unsigned fields take no minus sign and no
// fraction), null fits no field, a key given twice fails, and keys that are no field are dropped.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace qm {

using ordered_json = nlohmann::ordered_json;

enum class HistoryFieldKind { Text, Texts, Bool, U32, U64, I64, F64 };

struct HistoryField {
  std::string_view key;
  HistoryFieldKind kind;
  bool required = true;  //!< an optional field reads as 0 when absent (the unsigned counts only)
};

struct HistoryRecordShape {
  std::string_view name;                 //!< the record's type name, as reader messages give it
  std::span<const HistoryField> fields;  //!< in the order they are written
};

extern const HistoryRecordShape kRebuildRecord;
extern const HistoryRecordShape kMergeRecord;
extern const HistoryRecordShape kCompressRecord;
extern const HistoryRecordShape kGenDocxRecord;
extern const HistoryRecordShape kExtractRecord;

struct HistoryReadError {
  std::string reason;                  //!< the reader's message
  std::optional<size_t> record;        //!< 0-based index of the record it concerns
};

//! Reads a list of records: the records rebuilt with exactly their fields in order.
[[nodiscard]] std::expected<ordered_json, HistoryReadError> read_history_list(const json& list, const HistoryRecordShape& shape);
//! Reads a history file's text: one JSON value with only white space around it, no byte-order
//! mark; the error names the problem and, where it concerns one record, which.
[[nodiscard]] std::expected<ordered_json, std::string> read_history_text(std::string_view text, const HistoryRecordShape& shape);
//! The file form of a list read by the functions above: compact, keys in field order, text
//! outside ASCII as UTF-8, a whole floating-point value written with ".0".
std::string write_history_text(const ordered_json& list);

}  // namespace qm
