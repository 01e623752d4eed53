/*
 * Checks a record sent by the page against its field list and rebuilds it as an object keyed by
 * field. Both accepted forms, object and positional array, pass each value through check_field and
 * give the same output, so callers need not know which was sent. The first problem found ends the
 * read with its message.
 */
#include "ipc/record_reader.h"

namespace qm {

namespace {

std::optional<std::string> check_field(const json& v, const FieldSpec& f) {
  // Other nulls go on to the check of their kind; a List, for example, refuses null as not a
  // sequence.
  if (v.is_null()) {
    if (f.kind == FieldKind::Json || f.presence == Presence::Nullable) return std::nullopt;
  }
  switch (f.kind) {
    case FieldKind::Text: return check_arg_value(v, ArgType::Text, nullptr);
    case FieldKind::Path:
      if (auto err = check_arg_value(v, ArgType::Text, nullptr)) return err;
      // get_ref needs a string, which the Text check above has established.
      if (v.get_ref<const std::string&>().find('\0') != std::string::npos) {
        return std::string("invalid value: a path that holds a NUL byte");
      }
      return std::nullopt;
    case FieldKind::Int: return check_arg_value(v, ArgType::Integer, nullptr);
    case FieldKind::Float: return check_arg_value(v, ArgType::Number, nullptr);
    case FieldKind::Bool: return check_arg_value(v, ArgType::Bool, nullptr);
    case FieldKind::Json: return std::nullopt;
    case FieldKind::List:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      if (f.element) {
        for (const auto& item : v) {
          if (auto err = f.element(item)) return err;
        }
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::expected<json, std::string> read_record(const json& v, std::string_view name,
                                             std::span<const FieldSpec> fields) {
  const std::string struct_name = "struct " + std::string(name);
  json out = json::object();
  // Position decides the field, so even a nullable one needs its place. Two values for three
  // fields fail with "invalid length 2", but only after both values have passed their own checks.
  if (v.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= v.size()) {
        return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " + struct_name +
                               " with " + std::to_string(fields.size()) + " elements");
      }
      if (auto err = check_field(v[i], fields[i])) return std::unexpected(*err);
      out[std::string(fields[i].key)] = v[i];
    }
    if (v.size() > fields.size()) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
    return out;
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, struct_name));
  // A separate first pass, so a value of the wrong type is reported ahead of a missing field,
  // whatever their order.
  for (const auto& f : fields) {
    const auto it = v.find(f.key);
    if (it == v.end()) continue;
    if (auto err = check_field(*it, f)) return std::unexpected(*err);
  }
  for (const auto& f : fields) {
    const auto it = v.find(f.key);
    if (it == v.end()) {
      if (f.presence == Presence::Required) return std::unexpected("missing field `" + std::string(f.key) + "`");
      // Nullable and defaulted fields both become null, so the output holds every key.
      out[std::string(f.key)] = nullptr;
    } else {
      out[std::string(f.key)] = *it;
    }
  }
  return out;
}

}  // namespace qm
