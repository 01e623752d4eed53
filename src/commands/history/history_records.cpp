/*
 * Reads and writes history lists by table: each record shape names its fields, their kinds and
 * their order, and one reader serves all the shapes. File text goes through read_history_text,
 * which rejects a byte-order mark and repeated keys and then hands the parsed value to
 * read_history_list. Lists that are already parsed enter at read_history_list directly. Each
 * record is rebuilt rather than passed on, so the result holds exactly the fields of the table, in
 * table order.
 */
#include "commands/history/history_records.h"

#include <array>

#include "ipc/args.h"
#include "ipc/json_repeats.h"

namespace qm {

namespace {

using enum HistoryFieldKind;

// The order in these tables is the order in which fields are written, and also the order in which
// they are checked, so it decides which error is reported first.
constexpr std::array<HistoryField, 4> kRebuildFields{{
    {"input", Text}, {"output", Text}, {"startPage", U32}, {"ts", I64}}};
constexpr std::array<HistoryField, 5> kMergeFields{{
    {"inputs", Texts}, {"output", Text}, {"useFirstHeader", Bool}, {"restartPageNum", Bool}, {"ts", I64}}};
constexpr std::array<HistoryField, 7> kCompressFields{{{"input", Text},
                                                       {"output", Text},
                                                       {"originalBytes", U64},
                                                       {"compressedBytes", U64},
                                                       {"imageCount", U64},
                                                       {"savedPercent", F64},
                                                       {"ts", I64}}};
// The false marks a field that may be absent: a record without imageBytes is accepted and comes
// out with imageBytes set to 0.
constexpr std::array<HistoryField, 7> kGenDocxFields{{{"inputDir", Text},
                                                     {"count", U64},
                                                     {"pages", U64},
                                                     {"output", Text},
                                                     {"imageBytes", U64, false},
                                                     {"docBytes", U64, false},
                                                     {"ts", I64}}};
constexpr std::array<HistoryField, 4> kExtractFields{{
    {"input", Text}, {"output", Text}, {"count", U64}, {"ts", I64}}};

// A history file nests two levels; anything far deeper is no history.
constexpr int kMaxDepth = 128;

// An empty result means the value fits. This has to run before field_value, whose get calls throw
// on a value of the wrong type.
std::optional<std::string> check_value(const json& v, HistoryFieldKind kind) {
  switch (kind) {
    case Text: return check_arg_value(v, ArgType::Text, nullptr);
    case Texts: return check_arg_value(v, ArgType::Texts, nullptr);
    case Bool: return check_arg_value(v, ArgType::Bool, nullptr);
    case U32: return check_arg_value(v, ArgType::U32, nullptr);
    case U64: return check_arg_value(v, ArgType::U64, nullptr);
    case I64: return check_arg_value(v, ArgType::Integer, nullptr);
    case F64: return check_arg_value(v, ArgType::Number, nullptr);
  }
  return std::nullopt;
}

ordered_json field_value(const json& v, HistoryFieldKind kind) {
  switch (kind) {
    case Text: return v.get<std::string>();
    case Texts: return v.get<std::vector<std::string>>();
    case Bool: return v.get<bool>();
    // Both widths are stored as 64 bits; the U32 limit has already been applied by check_value.
    case U32:
    case U64: return v.get<uint64_t>();
    case I64: return v.get<int64_t>();
    case F64: return v.get<double>();  // 12 reads as 12.0 and is written so
  }
  return nullptr;
}

// Stops at the first field that fails. Keys that are not in the table are dropped without an
// error.
std::expected<ordered_json, std::string> read_record(const json& v, const HistoryRecordShape& shape) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct " + std::string(shape.name)));
  ordered_json out = ordered_json::object();
  for (const auto& f : shape.fields) {
    const auto it = v.find(f.key);
    if (it == v.end()) {
      if (f.required) return std::unexpected("missing field `" + std::string(f.key) + "`");
      // The default is the number 0 whatever the field's kind, so only number fields can be marked
      // as not required. A field that is present but null does not get it; it goes through
      // check_value.
      out[std::string(f.key)] = uint64_t{0};
      continue;
    }
    if (auto err = check_value(*it, f.kind)) return std::unexpected(std::move(*err));
    out[std::string(f.key)] = field_value(*it, f.kind);
  }
  return out;
}

}  // namespace

// The name appears in the message for a record that is not an object, as in "struct
// RebuildRecord".
const HistoryRecordShape kRebuildRecord{"RebuildRecord", kRebuildFields};
const HistoryRecordShape kMergeRecord{"MergeRecord", kMergeFields};
const HistoryRecordShape kCompressRecord{"CompressRecord", kCompressFields};
const HistoryRecordShape kGenDocxRecord{"GenDocxRecord", kGenDocxFields};
const HistoryRecordShape kExtractRecord{"ExtractRecord", kExtractFields};

// All or nothing: one bad record refuses the whole list. The error carries the record's index
// counted from 0, or no index when the value is not an array at all.
std::expected<ordered_json, HistoryReadError> read_history_list(const json& list, const HistoryRecordShape& shape) {
  if (!list.is_array()) return std::unexpected(HistoryReadError{invalid_type(list, "a sequence"), std::nullopt});
  ordered_json out = ordered_json::array();
  for (size_t i = 0; i < list.size(); ++i) {
    auto record = read_record(list[i], shape);
    if (!record) return std::unexpected(HistoryReadError{std::move(record.error()), i});
    out.push_back(std::move(*record));
  }
  return out;
}

std::expected<ordered_json, std::string> read_history_text(std::string_view text, const HistoryRecordShape& shape) {
  // People count from 1, so index 2 is reported as " (record 3)".
  const auto at_record = [](std::string reason, size_t i) {
    return reason + " (record " + std::to_string(i + 1) + ")";
  };
  // The usual reader skips a byte-order mark; a history file never has one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string("byte-order mark at line 1, column 1: expected a JSON value"));
  }
  auto reading = read_json_noting_repeats(text, kMaxDepth);
  if (!reading) return std::unexpected(std::move(reading.error()));
  // Repeats are noted during parsing because the finished object holds one value per key and no
  // longer shows them. They are reported before the shape is checked.
  if (reading->repeated) {
    const std::string reason = "duplicate field `" + reading->repeated->key + "`";
    if (!reading->value.is_array()) return std::unexpected(reason);
    return std::unexpected(at_record(reason, reading->repeated->top_index));
  }
  auto list = read_history_list(reading->value, shape);
  if (!list) {
    if (!list.error().record) return std::unexpected(std::move(list.error().reason));
    return std::unexpected(at_record(std::move(list.error().reason), *list.error().record));
  }
  // The move is spelled out because the two expected types differ in their error type; without it
  // the list would be copied.
  return std::move(*list);
}

// Writes compact JSON on one line and leaves non-ASCII characters as they are instead of escaping
// them.
std::string write_history_text(const ordered_json& list) {
  // Texts come from the JSON reader, which accepts only UTF-8; replace is a guard, not a path.
  return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace qm
