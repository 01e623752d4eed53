/*
 * Answers page requests from a table of Brotli-compressed files built into the program.
 * lookup_page_file cleans the request path into a key, tries it against the table in up to four
 * forms, then decompresses the hit and picks its content type. Nothing is cached, so each answer
 * decompresses its file again.
 */
#include "platform/page_files.h"

#include <brotli/decode.h>

#include <cstring>

#include "platform/paths.h"

namespace qm {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const PageFile* find(std::string_view key) {
  for (size_t i = 0; i < kPageFileCount; ++i) {
    if (key == kPageFiles[i].key) return &kPageFiles[i];
  }
  return nullptr;
}

std::string decompress(const PageFile& f) {
  std::string out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t avail_in = f.size;
  const uint8_t* next_in = f.data;
  uint8_t buf[65536];
  for (;;) {
    // buf is reused each round, so what the decoder left unused, taken from its size, gives the
    // bytes to append.
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    const auto rc = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    break;  // success, or a corrupt entry (cannot happen: the table is built with the program)
  }
  BrotliDecoderDestroyInstance(st);
  return out;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it stays as it is: "%4" and "%zz" pass through, while
    // "%41" becomes 4 * 16 + 1 = 65, "A".
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += s[i];
  }
  // Checked only once all escapes are decoded, since one character may span several, as in
  // "%C3%A9".
  return to_valid_utf8(raw);
}

std::string content_type_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".webp", "image/webp"},
      {".gif", "image/gif"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}};
  for (const auto& [ext, type] : kTypes) {
    // The dot in each entry keeps "x.mjs" from matching ".js".
    if (name.ends_with(ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<PageResponse> lookup_page_file(std::string_view request_path) {
  std::string_view p = request_path;
  // Cut before decoding, so an escaped "%3F" stays part of the name.
  if (const auto cut = p.find_first_of("?#"); cut != std::string_view::npos) p = p.substr(0, cut);
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string key = percent_decode(p);
  if (key.empty()) key = "/index.html";
  const PageFile* f = find(key);
  if (!f) f = find(key + ".html");
  if (!f) f = find(key + "/index.html");
  // An unknown path gets the entry document instead of an error, and so does a missing asset.
  if (!f) f = find("/index.html");
  if (!f) return std::nullopt;
  // The type follows the stored key, not the request: "/about" answered by "/about.html" goes out
  // as text/html.
  return PageResponse{f->key, decompress(*f), content_type_for(f->key)};
}

}  // namespace qm
