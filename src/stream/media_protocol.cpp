/*
 * Turns the text of an HTTP request into typed values and builds the bytes of the replies.
 * parse_request_head runs first; its target text then goes to parse_target, which settles the
 * token before it looks at the query, and its range text goes to parse_range, which also needs the
 * file's size. The range found there decides between the 200 and 206 forms of file_reply_head. No
 * state is kept between calls, and malformed input comes back as an empty optional, a default or a
 * TargetStatus.
 */
#include "stream/media_protocol.h"

#include <utility>

#include "platform/paths.h"

namespace qm {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The result is a view into the caller's text, so it lasts only as long as that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The token decides who may read any file: compare without an early exit.
bool same_token(std::string_view a, std::string_view b) {
  // A different length ends the comparison early; for equal lengths the loop below takes the same
  // number of steps wherever the first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Also moves the caller's view past the word, so two calls in a row yield method and target; the
// word is empty once only blanks are left.
std::string_view next_word(std::string_view& line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  size_t n = 0;
  while (n < line.size() && !is_space(line[n])) ++n;
  const std::string_view word = line.substr(0, n);
  line.remove_prefix(n);
  return word;
}

}  // namespace

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v =
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a 6 lowers the bound by
    // one and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

MediaRequest parse_request_head(std::string_view raw) {
  // The views below point into this copy, so whatever outlives the call is copied into req's own
  // strings.
  const std::string head = to_valid_utf8(raw);
  MediaRequest req;
  std::string_view rest = head;
  bool first = true;
  // The test of first lets even an empty head pass once, which gives it the defaults "GET" and
  // "/".
  while (!rest.empty() || first) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      first = false;
      const std::string_view method = next_word(line);
      const std::string_view target = next_word(line);
      req.method = method.empty() ? "GET" : std::string(method);
      req.target = target.empty() ? "/" : std::string(target);
      continue;
    }
    const size_t colon = line.find(':');
    // This also skips the blank line that ends the head.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ascii_nocase(name, "range")) {
      req.range = std::string(value);
    } else if (equals_ascii_nocase(name, "content-length")) {
      req.content_length = parse_u64(value);
    } else if (equals_ascii_nocase(name, "expect")) {
      req.expect_continue = equals_ascii_nocase(value, "100-continue");
    }
  }
  return req;
}

std::string percent_decode_path(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie inside the text: a trailing "%4" is copied as it stands.
    if (value[i] == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      // Skipping the digits means one decoding only: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      out += value[i];
    }
  }
  // Repaired only after decoding, because one character may arrive as several escapes whose single
  // bytes are not valid UTF-8.
  return to_valid_utf8(out);
}

// With token "abc", "/abc/f?path=%2Fa&append=1" has its slashes at 0 and 4, so the segment "abc"
// is compared, "f" is ignored, and the result is path "/a" with append set.
MediaTarget parse_target(std::string_view target, std::string_view token) {
  MediaTarget t;
  const size_t s1 = target.find('/');
  const size_t s2 = s1 == std::string_view::npos ? s1 : target.find('/', s1 + 1);
  if (s2 == std::string_view::npos) {
    t.status = TargetStatus::NotFound;
    return t;
  }
  if (!same_token(target.substr(s1 + 1, s2 - s1 - 1), token)) {
    t.status = TargetStatus::Forbidden;
    return t;
  }
  const std::string_view rest = target.substr(s2 + 1);
  const size_t q = rest.find('?');
  if (q == std::string_view::npos) {
    t.status = TargetStatus::BadRequest;
    return t;
  }
  std::optional<std::string> path;
  std::string_view query = rest.substr(q + 1);
  for (;;) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.starts_with("path=")) {
      // A later "path=" replaces an earlier one. An empty value still counts as given, so
      // MissingPath means that no such piece was there.
      path = percent_decode_path(piece.substr(5));
    } else if (piece.starts_with("append=")) {
      // Only the exact text "append=1" sets the flag; a later piece with another value clears it
      // again.
      t.append = piece == "append=1";
    } else if (piece.starts_with("offset=")) {
      t.offset = std::string(piece.substr(7));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!path) {
    t.status = TargetStatus::MissingPath;
    return t;
  }
  t.path = std::move(*path);
  return t;
}

std::string loggable_target(std::string_view target, std::string_view token) {
  const size_t s1 = target.find('/');
  const size_t s2 = s1 == std::string_view::npos ? s1 : target.find('/', s1 + 1);
  // Cuts off the token segment: "/abc/f?x" leaves "/f?x". A target with fewer than two slashes is
  // kept whole and relies on the replacement below.
  std::string out(s2 == std::string_view::npos ? target : target.substr(s2));
  // A client may put the token anywhere (an absolute-form target, the query); it never
  // reaches the log.
  if (!token.empty()) {
    // An empty token would match at the same place forever, hence the test before this loop.
    for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at)) {
      out.replace(at, token.size(), "[token]");
    }
  }
  return out;
}

// For a size of 1000, "bytes=200-299" gives 200 to 299, "bytes=500-" gives 500 to 999 and
// "bytes=-100" gives the last hundred bytes, 900 to 999. Several ranges or a malformed value give
// none, which the caller answers with the whole file.
std::optional<ByteRange> parse_range(const std::optional<std::string>& value, uint64_t size) {
  if (!value) return std::nullopt;
  std::string_view v = trim(*value);
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  if (v.find(',') != std::string_view::npos) return std::nullopt;
  const size_t dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = trim(v.substr(0, dash));
  const std::string_view b = trim(v.substr(dash + 1));
  if (a.empty()) {
    const auto n = parse_u64(b);
    // An empty file has no last byte; without the size test, size - 1 would wrap.
    if (!n || *n == 0 || size == 0) return std::nullopt;
    return ByteRange{*n >= size ? 0 : size - *n, size - 1};
  }
  const auto first = parse_u64(a);
  // This refuses every start in an empty file too, so size - 1 below cannot wrap.
  if (!first || *first >= size) return std::nullopt;
  uint64_t last = size - 1;
  if (!b.empty()) {
    const auto end = parse_u64(b);
    if (!end) return std::nullopt;
    // An end past the file is cut back: "bytes=900-5000" of 1000 bytes gives 900 to 999.
    last = std::min(*end, size - 1);
  }
  // Callers compute last - first + 1 unsigned, so a reversed range such as "bytes=5-2" must not
  // get through.
  if (last < *first) return std::nullopt;
  return ByteRange{*first, last};
}

std::string_view mime_for_path(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  // A leading dot belongs to the name, so a file called ".mp4" has no extension.
  if (name == ".." || dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = lower(c);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"ts", "video/mp2t"},   {"mts", "video/mp2t"},       {"m2ts", "video/mp2t"},  {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},   {"m4a", "video/mp4"},        {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},                          {"webm", "video/webm"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},      {"gif", "image/gif"},    {"bmp", "image/bmp"},
      {"tif", "image/tiff"},  {"tiff", "image/tiff"},      {"webp", "image/webp"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string_view preflight_reply() {
  return "HTTP/1.1 204 No Content\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, HEAD, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type\r\n"
         "Access-Control-Allow-Private-Network: true\r\n"
         "Access-Control-Max-Age: 86400\r\n"
         "Content-Length: 0\r\n"
         "Connection: close\r\n"
         "\r\n";
}

std::string status_reply(int status, std::string_view message) {
  // The same text completes the status line and forms the body: 404 with "not found" gives "404
  // not found" and a Content-Length of 13. A line break in the message would therefore break the
  // head.
  const std::string body = std::to_string(status) + " " + std::string(message);
  std::string out = "HTTP/1.1 " + body + "\r\n";
  out += "Content-Type: text/plain\r\n";
  out += "Connection: close\r\n";
  out += "Access-Control-Allow-Origin: *\r\n";
  out += "Access-Control-Allow-Private-Network: true\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string file_reply_head(std::string_view content_type, uint64_t size, const std::optional<ByteRange>& range) {
  // Both ends count, so 200 to 299 is 100 bytes. The body sent after this head must have exactly
  // this length, while X-Total-Length and Content-Range carry the full file size.
  const uint64_t length = range ? range->last - range->first + 1 : size;
  std::string out = range ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  out += "Content-Type: ";
  out += content_type;
  out += "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Private-Network: true\r\n";
  // Keeps clients from storing images, so a repeated load asks for the file again.
  if (content_type.starts_with("image/")) out += "Cache-Control: no-store\r\n";
  out += "X-Total-Length: " + std::to_string(size) + "\r\n";
  if (range) {
    out += "Content-Range: bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
           std::to_string(size) + "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace qm
