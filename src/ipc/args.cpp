/*
 * Checks a command's JSON payload against its declared arguments, then gives command bodies typed
 * reads of it. check_args walks the specs in order and hands each present value to
 * check_arg_value, whose reason text is wrapped by invalid_args_text. refused_path is a second
 * step for path arguments; it skips values that are not strings, so type errors have to be caught
 * by check_args first. The Args accessors repeat none of this: the plain ones throw on a missing
 * or wrong-typed value, while the opt_ ones return nothing.
 */
#include "ipc/args.h"

#include <cmath>
#include <cstdio>

#include "lib/text.h"

namespace qm {

namespace {

// Args::raw returns a reference, so a missing key needs a null value that outlives the call.
const json kNull = nullptr;

std::string float_text(double d) {
  // Whole floats keep a decimal point ("3.0") so they read as floats in the reason.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) {
    // The 1e16 bound keeps the text to 16 digits, a sign and ".0", well inside the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
  }
  return json(d).dump();
}

// The JSON reader's wording for the kind of value it found.
std::string unexpected_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    // dump() adds the quotes and escapes, so the text a"b is shown as "a\"b".
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + unexpected_of(v) + ", expected " + std::string(expected);
}

namespace {

// Range check shared by the integer types. The bounds are long double because no single integer
// type covers both the int64 minimum and the uint64 maximum. For u8, 300 gives "invalid value:
// integer `300`, expected u8", while 3.0 is a float and gets the invalid type text even though it
// is whole.
std::optional<std::string> check_int(const json& v, std::string_view name, long double lo,
                                     long double hi) {
  // Must come before the signed branch: is_number_integer() is also true for unsigned values, and
  // reading one above the int64 maximum as int64_t would turn it negative. The lower bound needs
  // no test here, since every caller passes zero or less.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (static_cast<long double>(u) > hi) {
      return "invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(name);
    }
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (static_cast<long double>(i) < lo || static_cast<long double>(i) > hi) {
      return "invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name);
    }
    return std::nullopt;
  }
  return invalid_type(v, name);
}

}  // namespace

std::optional<std::string> check_arg_value(const json& v, ArgType type, RecordCheck check) {
  switch (type) {
    case ArgType::Text:
      if (v.is_string()) return std::nullopt;
      return invalid_type(v, "a string");
    case ArgType::Integer: return check_int(v, "i64", -9223372036854775808.0L, 9223372036854775807.0L);
    case ArgType::U64: return check_int(v, "u64", 0, 18446744073709551615.0L);
    case ArgType::U32: return check_int(v, "u32", 0, 4294967295.0L);
    case ArgType::I32: return check_int(v, "i32", -2147483648.0L, 2147483647.0L);
    case ArgType::U8: return check_int(v, "u8", 0, 255);
    case ArgType::Number:
      // Integers pass too; the accessors convert them to double.
      if (v.is_number()) return std::nullopt;
      return invalid_type(v, "f64");
    case ArgType::Bool:
      if (v.is_boolean()) return std::nullopt;
      return invalid_type(v, "a boolean");
    case ArgType::Texts:
    case ArgType::Integers: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& item : v) {
        // The first bad item decides, and its reason does not say which position it had. An empty
        // list passes.
        auto r = type == ArgType::Texts ? check_arg_value(item, ArgType::Text, nullptr)
                                        : check_arg_value(item, ArgType::Integer, nullptr);
        if (r) return r;
      }
      return std::nullopt;
    }
    case ArgType::Json: return std::nullopt;
    // A record declared without a check accepts any value.
    case ArgType::Record: return check ? check(v) : std::nullopt;
  }
  return std::nullopt;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::optional<std::string> check_args(std::string_view command, const json& payload,
                                      bool bytes_payload, const std::vector<ArgSpec>& specs,
                                      const RepeatedKey* repeated) {
  const auto fail = [&](std::string_view key, const std::string& reason) {
    return invalid_args_text(command, key, reason);
  };
  for (const auto& spec : specs) {
    // Tested inside the loop, so a command that declares no arguments still accepts a bytes
    // payload, while one whose arguments are all optional does not.
    if (bytes_payload) {
      return fail(spec.key, "command " + std::string(command) + " expected a value for key " +
                                std::string(spec.key) + " but the IPC call used a bytes payload");
    }
    // A payload that is not an object counts as having no keys: optional arguments are skipped and
    // the first required one is reported missing.
    const auto it = payload.is_object() ? payload.find(spec.key) : payload.end();
    if (it == payload.end()) {
      if (spec.optional) continue;
      return fail(spec.key, "command " + std::string(command) + " missing required key " +
                                std::string(spec.key));
    }
    // An explicit null for an optional argument means not given. For a required one it goes on to
    // the type check, which refuses it for every type but Json and Record, where the record's own
    // check decides.
    if (it->is_null() && spec.optional) continue;
    // Comes before the record's check, so a repeated key is reported even if the record has other
    // faults.
    if (spec.type == ArgType::Record && repeated && repeated->top_key == spec.key) {
      return fail(spec.key, "duplicate field `" + repeated->key + "`");
    }
    if (auto reason = check_arg_value(*it, spec.type, spec.check)) return fail(spec.key, *reason);
  }
  return std::nullopt;
}

// Looks at a single string and at the strings directly inside an array. The result points into
// specs, so it is valid only as long as that vector is unchanged.
const ArgSpec* path_with_nul(const json& payload, const std::vector<ArgSpec>& specs) {
  if (!payload.is_object()) return nullptr;
  const auto holds_nul = [](const json& v) {
    return v.is_string() && v.get_ref<const std::string&>().find('\0') != std::string::npos;
  };
  for (const auto& spec : specs) {
    if (!spec.path) continue;
    const auto it = payload.find(spec.key);
    if (it == payload.end()) continue;
    if (holds_nul(*it)) return &spec;
    if (it->is_array()) {
      for (const auto& item : *it) {
        if (holds_nul(item)) return &spec;
      }
    }
  }
  return nullptr;
}

// Runs judge over the path arguments twice, one pass for NUL bytes and one for empty or relative
// paths. The spec pointer in the result refers into specs; the value is a copy.
std::optional<RefusedPath> refused_path(const json& payload, const std::vector<ArgSpec>& specs) {
  if (!payload.is_object()) return std::nullopt;
  const auto judge = [](const ArgSpec& spec, const json& v) -> std::optional<RefusedPath> {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    if (s.find('\0') != std::string::npos) {
      return RefusedPath{&spec, s, kNulPathText, "a path that holds a NUL byte"};
    }
    // The other forms are refused only for a NUL byte.
    if (spec.form != PathForm::Absolute) return std::nullopt;
    // Blanks around a path stay part of it, unless the command trims them itself.
    const std::string_view trimmed = trim_unicode_space(s);
    // With " /a", a spec marked trimmed passes because "/a" is tested; without the mark the
    // leading blank is tested and the value is refused as relative.
    if ((spec.trimmed ? trimmed : std::string_view(s)).starts_with('/')) return std::nullopt;
    // Only a single optional text may be blank; a blank item in a list of paths is still refused,
    // even when the list is optional.
    if (trimmed.empty() && spec.optional && spec.type == ArgType::Text) return std::nullopt;
    // The spec's own text replaces the detail of both the empty and the relative case, but not
    // that of a NUL byte.
    const auto own = [&](std::string_view text) { return spec.path_text.empty() ? text : spec.path_text; };
    if (trimmed.empty()) return RefusedPath{&spec, s, own(kEmptyPathText), "an empty path"};
    return RefusedPath{&spec, s, own(kRelativePathText), "a relative path"};
  };
  // A NUL byte anywhere is named first: it is the graver fault.
  for (const bool nul_pass : {true, false}) {
    for (const auto& spec : specs) {
      if (!spec.path) continue;
      const auto it = payload.find(spec.key);
      if (it == payload.end()) continue;
      const auto check = [&](const json& v) -> std::optional<RefusedPath> {
        auto r = judge(spec, v);
        // The detail text tells which pass a refusal belongs to. If the first argument is relative
        // and the second holds a NUL, the first pass skips the former and returns the latter.
        if (r && (r->detail == kNulPathText) == nul_pass) return r;
        return std::nullopt;
      };
      if (auto r = check(*it)) return r;
      if (it->is_array()) {
        for (const auto& item : *it) {
          if (auto r = check(item)) return r;
        }
      }
    }
  }
  return std::nullopt;
}

// The reference points into the payload or at kNull and never at a temporary. Args itself holds
// only a reference, so the payload must outlive it and everything returned by reference.
const json& Args::raw(std::string_view key) const {
  if (!m_payload.is_object()) return kNull;
  const auto it = m_payload.find(key);
  return it == m_payload.end() ? kNull : *it;
}

// A key given as null counts as absent, as in check_args.
bool Args::has(std::string_view key) const { return !raw(key).is_null(); }

// For required text arguments: get_ref throws if the value is missing or not a string.
const std::string& Args::text(std::string_view key) const {
  return raw(key).get_ref<const std::string&>();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const auto& v = raw(key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

int64_t Args::integer(std::string_view key) const { return raw(key).get<int64_t>(); }

// Also accepts values stored as unsigned, because is_number_integer() covers both kinds.
std::optional<int64_t> Args::opt_integer(std::string_view key) const {
  const auto& v = raw(key);
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<int64_t>();
}

// Relies on the argument being declared U64 or another unsigned type: a negative number would
// wrap, -1 becoming 18446744073709551615.
std::optional<uint64_t> Args::opt_u64(std::string_view key) const {
  const auto& v = raw(key);
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<uint64_t>();
}

double Args::number(std::string_view key) const { return raw(key).get<double>(); }

std::optional<double> Args::opt_number(std::string_view key) const {
  const auto& v = raw(key);
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

bool Args::boolean(std::string_view key) const { return raw(key).get<bool>(); }

std::optional<bool> Args::opt_boolean(std::string_view key) const {
  const auto& v = raw(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// Throws when the key is missing or null, so a body with an optional list has to ask has() first.
std::vector<std::string> Args::texts(std::string_view key) const {
  return raw(key).get<std::vector<std::string>>();
}

std::vector<int64_t> Args::integers(std::string_view key) const {
  return raw(key).get<std::vector<int64_t>>();
}

}  // namespace qm
