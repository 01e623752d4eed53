/*
 * Cleans, joins, splits and compares paths, mostly as plain text; only canonicalize and the
 * functions built on it ask the file system. The text functions largely take both "/" and "\" as
 * separators and know drive prefixes, so Windows paths can be handled here, while
 * canonicalize_for_create and path_within split at "/" alone. resolve_stored builds on
 * is_absolute_stored and join_path, safe_file_name on last_component. No state is kept between
 * calls.
 */
#include "platform/paths.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace qm {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Looks at the first two characters only, so "C:x" passes as well; callers check what follows
// where it matters.
bool is_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

std::string normalize_shell_path(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && is_sep(rest.back())) rest.remove_suffix(1);
  // The original goes back here, because the stripped form would mean something else: "/" would
  // become empty and "C:\" the bare "C:".
  if (rest.empty() || rest.back() == ':') return std::string(path);
  if (is_sep(rest.front())) {
    const std::string_view after = rest.substr(1);
    // "/C:/x/" has lost its last separator by now and loses the first one here, giving "C:/x".
    if (after.size() >= 2 && after[1] == ':') return std::string(after);
  }
  return std::string(rest);
}

std::optional<std::string> canonicalize(const std::string& path) {
  char buf[PATH_MAX];
  if (path.empty() || realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::string canonicalize_or_raw(const std::string& path) { return canonicalize(path).value_or(path); }

std::optional<std::string> canonicalize_for_create(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // "a//./b" yields a and b. A ".." is kept, since only realpath can resolve it correctly
    // through links.
    if (!part.empty() && part != ".") parts.push_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  const std::string base = !path.empty() && path[0] == '/' ? "/" : ".";
  // Tries the longest prefix first and drops one part per round. For "/a/b/c" where only "/a"
  // exists, k runs 3, 2, 1, and then b and c are joined to the canonical "/a". At k 0 the base
  // itself is tried, the root or the working folder.
  for (size_t k = parts.size() + 1; k-- > 0;) {
    std::string prefix = base;
    for (size_t i = 0; i < k; ++i) prefix = join_path(prefix, parts[i]);
    auto anc = canonicalize(prefix);
    if (!anc) continue;
    std::string out = *anc;
    for (size_t i = k; i < parts.size(); ++i) {
      // A ".." inside the existing prefix was already resolved by realpath; only one beyond it
      // ends here.
      if (parts[i] == "..") return std::nullopt;
      out = join_path(out, parts[i]);
    }
    return out;
  }
  return std::nullopt;
}

// Compares text only, so both paths should be canonical first: "/a/../b" would count as lying in
// "/a".
bool path_within(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || !path.starts_with(folder)) return false;
  if (path.size() == folder.size() || folder == "/") return true;
  // The shared prefix must end at a separator: "/a/bc" starts with "/a/b", but the next character
  // is "c", so it lies outside.
  return path[folder.size()] == '/';
}

bool is_absolute_stored(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/') return true;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
  // "C:x" has no separator after the drive and counts as relative, so resolve_stored joins it to
  // its base.
  return is_drive(path) && path.size() >= 3 && is_sep(path[2]);
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (!is_sep(out.back())) out += '/';
  out += name;
  return out;
}

std::string resolve_stored(const std::string& base, std::string_view stored) {
  if (stored.empty()) return {};
  // Returned before the rewrite below, so an absolute Windows path keeps its backslashes.
  if (is_absolute_stored(stored)) return std::string(stored);
  std::string rel(stored);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  return join_path(base, rel);
}

std::optional<std::string> last_component(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && is_sep(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  size_t start = rest.find_last_of("/\\");
  std::string_view last = start == std::string_view::npos ? rest : rest.substr(start + 1);
  // "C:\" was cut to "C:" above, so a drive root ends here as well.
  if (start == std::string_view::npos && is_drive(rest) && rest.size() == 2) return std::nullopt;
  // "." components are skipped the way a path iterator skips them.
  while (last == ".") {
    // Drops the "." and looks again at what stands before it: "a/b/." becomes "a/b" and yields
    // "b".
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
    while (!rest.empty() && is_sep(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    start = rest.find_last_of("/\\");
    last = start == std::string_view::npos ? rest : rest.substr(start + 1);
  }
  if (last == ".." || last.empty()) return std::nullopt;
  return std::string(last);
}

std::optional<std::string> parent_path(std::string_view path) {
  std::string_view rest = path;
  while (rest.size() > 1 && is_sep(rest.back())) rest.remove_suffix(1);
  if (rest.empty() || (rest.size() == 1 && is_sep(rest[0]))) return std::nullopt;
  if (is_drive(rest) && (rest.size() == 2 || (rest.size() == 3 && is_sep(rest[2])))) {
    return std::nullopt;
  }
  const size_t slash = rest.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string();
  // The separator is the root itself, so "/x" gives "/" and not an empty text.
  if (slash == 0) return std::string(rest.substr(0, 1));
  std::string_view parent = rest.substr(0, slash);
  // Keeps the separator, since a bare "C:" means the drive's current folder on Windows: "C:\x"
  // gives "C:\".
  if (is_drive(parent) && parent.size() == 2) return std::string(rest.substr(0, 3));
  return std::string(parent);
}

std::optional<std::string> safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // The drive goes first, because "C:a.txt" holds no separator and last_component would return it
  // whole.
  if (is_drive(name)) name.remove_prefix(2);
  auto last = last_component(name);
  if (!last || *last == "." || *last == "..") return std::nullopt;
  return last;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  // False past the end too, so a sequence cut off by the end of the text counts as invalid.
  const auto cont = [&](size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // Refuses overlong forms (0xE0 followed by less than 0xA0) and the surrogates U+D800 to
      // U+DFFF (0xED followed by 0xA0 or more).
      if (!(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0)) len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // Refuses overlong forms of values below U+10000 and anything above U+10FFFF.
      if (!(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90)) len = 4;
    }
    if (len == 0) {
      // Replaces one byte and resumes at the next: the bytes E2 82 41 give two U+FFFD and then
      // "A".
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace qm
