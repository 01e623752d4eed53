/*
 * Counts PDF pages by searching the bytes for page dictionaries, without following the file's
 * structure. A first pass covers the bytes as they stand; then each stretch ending in "endobj"
 * that mentions an object stream is inflated and searched the same way. A stream that cannot be
 * inflated or is not UTF-8 adds nothing, so the caller gets a number and no error.
 */
#include "commands/files/pdf_pages.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/docx/docx_text.h"

namespace qm {

namespace {

// An object stream inflates to at most this much.
constexpr size_t kObjectStreamCap = 256u << 20;

bool is_pdf_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Occurrences of "/Type", white space, "/Name" where no letter follows the name.
uint64_t count_typed(std::string_view s, std::string_view name) {
  uint64_t n = 0;
  for (size_t p = s.find("/Type"); p != std::string_view::npos; p = s.find("/Type", p + 5)) {
    size_t q = p + 5;
    while (q < s.size() && is_pdf_space(s[q])) ++q;
    // "/Type /Page /Parent" counts, but "/Type /Pages" does not, because the letter s follows the
    // name.
    if (s.substr(q).starts_with(name) && (q + name.size() >= s.size() || !is_letter(s[q + name.size()]))) ++n;
  }
  return n;
}

// The zlib stream at the start of data inflated, or none past the cap or on an error.
std::optional<std::string> inflate_capped(std::string_view data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Leaving here keeps rc at Z_OK, so the stream is refused below instead of being returned cut
    // short.
    if (out.size() >= kObjectStreamCap) break;
    const size_t at = out.size();
    // Doubles the buffer, from 65536 bytes to 131072, 262144 and so on, but not past the cap.
    const size_t grow = std::min<size_t>(std::max<size_t>(at, 65536), kObjectStreamCap - at);
    out.resize(at + grow);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = static_cast<uInt>(grow);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(at + grow - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

uint32_t count_pdf_pages(std::string_view pdf) {
  uint64_t total = count_typed(pdf, "/Page");
  size_t from = 0;
  for (size_t e = pdf.find("endobj"); e != std::string_view::npos; e = pdf.find("endobj", from)) {
    const std::string_view seg = pdf.substr(from, e + 6 - from);
    from = e + 6;
    if (seg.size() < 13 || count_typed(seg, "/ObjStm") == 0) continue;
    size_t s = seg.find("stream");
    if (s == std::string_view::npos) continue;
    s += 6;
    // The line end after the keyword is not stream data; left in, it would be taken for the zlib
    // header.
    if (s < seg.size() && seg[s] == '\r') ++s;
    if (s < seg.size() && seg[s] == '\n') ++s;
    const size_t end = seg.find("endstream", s);
    if (end == std::string_view::npos) continue;
    auto text = inflate_capped(seg.substr(s, end - s));
    if (!text || !docx::is_valid_utf8(*text)) continue;
    total += count_typed(*text, "/Page");
  }
  return static_cast<uint32_t>(std::clamp<uint64_t>(total, 1, UINT32_MAX));
}

}  // namespace qm
