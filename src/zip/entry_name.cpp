/*
 * Judges entry names as plain text, without asking the file system, and escapes those that go into
 * messages.
 */
#include "zip/entry_name.h"

#include <cstdio>

namespace qm::zip {

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  // "a/.." yields "a", then "..", and is refused; "..a" passes. The last segment sets p to size +
  // 1, which ends the loop.
  for (size_t p = 0; p <= name.size();) {
    const size_t slash = name.find('/', p);
    const size_t end = slash == std::string_view::npos ? name.size() : slash;
    if (name.substr(p, end - p) == "..") return false;
    p = end + 1;
  }
  return true;
}

std::string printable_entry_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Unsigned, since a UTF-8 byte may be negative as a char and would count as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qm::zip
