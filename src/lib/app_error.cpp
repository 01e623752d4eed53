/*
 * Builds error records, renders them for the wire and for logs, and turns clock readings into
 * milliseconds. A record's params are built either as null or as a one-member object, and the wire
 * form tests for that null to decide whether the member appears. The log form walks params
 * recursively through put_value, with strings and object keys passing through put_quoted so that a
 * control character can't break the line.
 */
#include "lib/app_error.h"

#include <ctime>

namespace qm {

AppError app_error_new(std::string code, std::string detail) {
  return AppError{std::move(code), nullptr, std::move(detail)};
}

AppError app_error_from_strs(std::string_view code, std::string_view detail) {
  return AppError{std::string(code), nullptr, std::string(detail)};
}

AppError app_error_with_params(std::string code, std::string detail, std::string_view key,
                               std::string subject) {
  json params = json::object();
  params[std::string(key)] = std::move(subject);
  return AppError{std::move(code), std::move(params), std::move(detail)};
}

AppError app_error_text_with_params(std::string_view code, std::string_view detail,
                                    std::string_view key, std::string subject) {
  return app_error_with_params(std::string(code), std::string(detail), key, std::move(subject));
}

json app_error_to_json(const AppError& e) {
  json out = json::object();
  out["code"] = e.code;
  out["detail"] = e.detail;
  // Only null is left out: an empty object would still be written as "params": {}.
  if (!e.params.is_null()) out["params"] = e.params;
  return out;
}

namespace {

void put_quoted(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Decode one UTF-8 code point so control characters can be escaped by value.
    uint32_t cp = c;
    size_t len = 1;
    // Longest form first, since a lead byte of 0xF0 also passes the tests below. The index checks
    // keep the reads inside the view; a lone lead byte at the end stays a one-byte unit.
    if (c >= 0xF0 && i + 3 < s.size()) {
      len = 4;
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
           (s[i + 3] & 0x3Fu);
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      len = 3;
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      len = 2;
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
          // Values reaching this buffer are at most 0x9F, so the text is at most six characters
          // and its NUL.
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
          out += buf;
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

// Recurses once per nesting level, so stack use follows the depth of v. {"path":"a"} becomes
// Object {"path": String("a")}.
void put_value(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::null: out += "Null"; break;
    case json::value_t::boolean: out += v.get<bool>() ? "Bool(true)" : "Bool(false)"; break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: out += "Number(" + v.dump() + ")"; break;
    case json::value_t::string:
      out += "String(";
      put_quoted(out, v.get_ref<const std::string&>());
      out += ")";
      break;
    case json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        put_value(out, item);
      }
      out += "]";
      break;
    }
    case json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        if (!first) out += ", ";
        first = false;
        put_quoted(out, k);
        out += ": ";
        put_value(out, item);
      }
      out += "}";
      break;
    }
    // Binary and discarded values end up here.
    default: out += "Null"; break;
  }
}

}  // namespace

std::string app_error_debug(const AppError& e) {
  std::string out = "AppError { code: ";
  put_quoted(out, e.code);
  out += ", params: ";
  put_value(out, e.params);
  out += ", detail: ";
  put_quoted(out, e.detail);
  out += " }";
  return out;
}

// The nanoseconds are cut, not rounded: (1, 999999999) gives 1000 + 999 = 1999.
int64_t unix_ms_from(int64_t secs, int64_t nanos) {
  if (secs < 0) return 0;
  return secs * 1000 + nanos / 1'000'000;
}

// The wall clock can be set back, so a later reading may be smaller; don't measure durations with
// it.
int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return unix_ms_from(ts.tv_sec, ts.tv_nsec);
}

}  // namespace qm
