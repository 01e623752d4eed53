/*
 * Walks the blocks of JPEG, PNG, WebP and TIFF bytes and collects the orientation, colour profile
 * and colour hints found there. read_traits picks the walker by format; each fills the same
 * Traits, which starts at its defaults, so a walk that stops early leaves intact what was already
 * stored. An EXIF block is itself a TIFF structure, so the JPEG, PNG and WebP walkers pass theirs
 * to orientation_of, which shares tiff_entry with the TIFF profile lookup.
 */
#include "image/traits.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace qm::image {

namespace {

// A colour profile larger than this is no real one; a block claiming more is ignored.
constexpr size_t kMaxProfileBytes = size_t{16} << 20;

// These readers check no bounds: the caller makes sure the bytes exist. Widening before the shift
// keeps a top byte of 0x80 or more out of the sign bit of an int.
uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]; }

bool starts(std::span<const uint8_t> b, std::string_view s) {
  return b.size() >= s.size() && std::equal(s.begin(), s.end(), b.begin(), [](char c, uint8_t u) {
           return static_cast<uint8_t>(c) == u;
         });
}

// An entry of a TIFF structure's first directory: its type, count and the bytes of its value.
struct TiffEntry {
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> value;
};

// Finds the first entry with the tag; if that one is malformed the search ends with nothing.
// Offsets count from the start of t, so t must begin at the byte order mark. Sums are held in 64
// bits, so 32-bit offsets and counts from the file cannot wrap past the bounds checks.
std::optional<TiffEntry> tiff_entry(std::span<const uint8_t> t, uint16_t tag) {
  if (t.size() < 8) return std::nullopt;
  const bool le = t[0] == 'I' && t[1] == 'I';
  if (!le && !(t[0] == 'M' && t[1] == 'M')) return std::nullopt;
  const auto u16 = [&](size_t at) -> uint32_t { return le ? uint32_t{t[at]} | uint32_t{t[at + 1]} << 8 : be16(&t[at]); };
  const auto u32 = [&](size_t at) -> uint32_t { return le ? le32(&t[at]) : be32(&t[at]); };
  const uint64_t ifd = u32(4);
  if (ifd + 2 > t.size()) return std::nullopt;
  const uint32_t n = u16(ifd);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = ifd + 2 + uint64_t{i} * 12;
    if (at + 12 > t.size()) return std::nullopt;
    if (u16(at) != tag) continue;
    TiffEntry e{static_cast<uint16_t>(u16(at + 2)), u32(at + 4), {}};
    // Bytes per value, indexed by the entry's type; type 0 and types past the table get unit 0 and
    // are refused.
    static constexpr uint8_t kSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const uint64_t unit = e.type < std::size(kSize) ? kSize[e.type] : 0;
    const uint64_t bytes = unit * e.count;
    if (unit == 0) return std::nullopt;
    // A value of up to 4 bytes sits in the entry itself, a longer one at the offset stored there.
    // One SHORT takes 2 × 1 = 2 bytes and is read at at + 8; 3000 bytes of type 7 are read from
    // the offset.
    const uint64_t off = bytes <= 4 ? at + 8 : u32(at + 8);
    if (off + bytes > t.size()) return std::nullopt;
    e.value = t.subspan(off, bytes);
    // The value's own byte order is the structure's; a SHORT is read through u16 by the caller.
    return e;
  }
  return std::nullopt;
}

unsigned orientation_of(std::span<const uint8_t> t) {
  auto e = tiff_entry(t, 0x0112);
  // Type 3 with a count of at least 1 guarantees the two bytes read below.
  if (!e || e->type != 3 || e->count < 1) return 1;
  const bool le = t[0] == 'I';
  const unsigned v = le ? unsigned{e->value[0]} | unsigned{e->value[1]} << 8 : be16(e->value.data());
  return v >= 1 && v <= 8 ? v : 1;
}

// Walks the segments up to the scan data or the end marker. Profile pieces are gathered on the way
// and joined only after the loop, since a large profile is split over several segments that need
// not come in order.
void jpeg_traits(std::span<const uint8_t> b, Traits& t) {
  std::map<uint8_t, std::span<const uint8_t>> icc_parts;
  size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (b[pos] != 0xFF) return;
    const uint8_t m = b[pos + 1];
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // These markers stand alone, with no length field to skip.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) break;
    const uint32_t len = be16(&b[pos + 2]);
    // The length counts its own two bytes but not the marker: with len 16 the payload is 14 bytes
    // from pos + 4, and the next marker is at pos + 18.
    if (len < 2 || pos + 2 + len > b.size()) break;
    const auto seg = b.subspan(pos + 4, len - 2);
    // The view is given its length because the prefix ends in NULs, which a plain literal would
    // cut off.
    if (m == 0xE1 && starts(seg, std::string_view("Exif\0\0", 6))) {
      t.orientation = orientation_of(seg.subspan(6));
    } else if (m == 0xE2 && seg.size() >= 14 && starts(seg, std::string_view("ICC_PROFILE\0", 12))) {
      // Byte 12 is the piece's number, byte 13 the number of pieces. The map sorts by the former,
      // and emplace keeps the first of two pieces with the same number.
      icc_parts.emplace(seg[12], seg.subspan(14));
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && seg.size() >= 6) {
      // In a frame header the component count follows the precision byte and two 2-byte sizes,
      // hence index 5. The excluded markers lie in the same range but are not frame headers.
      t.inks = seg[5] == 4;
    }
    pos += 2 + len;
  }
  size_t total = 0;
  for (const auto& [seq, part] : icc_parts) total += part.size();
  if (total == 0 || total > kMaxProfileBytes) return;
  for (const auto& [seq, part] : icc_parts) t.icc.append(reinterpret_cast<const char*>(part.data()), part.size());
}

// Gives the whole inflated stream or an empty string, never a part. Truncated input ends the loop
// when inflate can make no more progress and returns something other than Z_OK.
std::string inflate_capped(std::span<const uint8_t> in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // The error code only serves to leave the loop and fail the final test, so a small block
    // cannot expand without bound; the output passes the cap by at most one buffer.
    if (out.size() > kMaxProfileBytes) rc = Z_MEM_ERROR;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

void png_traits(std::span<const uint8_t> b, Traits& t) {
  size_t pos = 8;
  while (pos + 12 <= b.size()) {
    const uint32_t len = be32(&b[pos]);
    // The loop condition leaves at least 12 bytes (length, type, checksum), so this subtraction
    // cannot wrap.
    if (len > b.size() - pos - 12) return;
    const auto type = b.subspan(pos + 4, 4);
    const auto data = b.subspan(pos + 8, len);
    if (starts(type, "IDAT") || starts(type, "IEND")) return;
    if (starts(type, "iCCP")) {
      const auto nul = std::find(data.begin(), data.end(), uint8_t{0});
      const size_t at = static_cast<size_t>(nul - data.begin()) + 2;  // the name, its NUL, the method byte
      // For a name of 3 bytes the NUL is at 3 and the stream starts at 5. A chunk that ends right
      // at the NUL gives an offset past its end and is skipped.
      if (nul != data.end() && at <= data.size()) t.icc = inflate_capped(data.subspan(at));
    } else if (starts(type, "sRGB")) {
      t.srgb_chunk = true;
    } else if (starts(type, "eXIf")) {
      t.orientation = orientation_of(data);
    }
    pos += 12 + len;
  }
}

void webp_traits(std::span<const uint8_t> b, Traits& t) {
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint32_t len = le32(&b[pos + 4]);
    if (len > b.size() - pos - 8) return;
    const auto data = b.subspan(pos + 8, len);
    const auto fourcc = b.subspan(pos, 4);
    if (starts(fourcc, "ICCP") && len <= kMaxProfileBytes) {
      t.icc.assign(reinterpret_cast<const char*>(data.data()), data.size());
    } else if (starts(fourcc, "EXIF")) {
      // The block is accepted with or without the JPEG-style prefix, as the offsets must count
      // from the TIFF header.
      t.orientation = orientation_of(starts(data, std::string_view("Exif\0\0", 6)) ? data.subspan(6) : data);
    }
    // Chunks are padded to an even length that the size field leaves out: len 5 advances by 8 + 5
    // + 1 = 14.
    pos += 8 + len + (len & 1);
  }
}

// Sets the profile only; the orientation stays at its default here and is available through
// tiff_orientation.
void tiff_traits(std::span<const uint8_t> b, Traits& t) {
  if (auto e = tiff_entry(b, 34675); e && e->value.size() <= kMaxProfileBytes)
    t.icc.assign(reinterpret_cast<const char*>(e->value.data()), e->value.size());
}

}  // namespace

unsigned tiff_orientation(std::span<const uint8_t> tiff) { return orientation_of(tiff); }

Traits read_traits(std::span<const uint8_t> bytes, Format format) {
  Traits t;
  switch (format) {
    case Format::Jpeg: jpeg_traits(bytes, t); break;
    case Format::Png: png_traits(bytes, t); break;
    case Format::Webp: webp_traits(bytes, t); break;
    case Format::Tiff: tiff_traits(bytes, t); break;
    case Format::Gif:
    case Format::Bmp: break;
  }
  return t;
}

}  // namespace qm::image
