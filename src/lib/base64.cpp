/*
 * Encodes through OpenSSL and decodes with a lookup table of its own. The decoder checks length,
 * symbols and leftover bits before it builds any output, so its last loop can use table values
 * unchecked.
 */
#include "lib/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace qm {

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4 + 1);  // EVP_EncodeBlock adds a NUL
  // EVP_EncodeBlock counts in int: encode in pieces whose size is a multiple of 3.
  constexpr size_t kPiece = size_t{3} << 24;
  // With pieces a multiple of 3, only the last one can produce padding, so the joined text equals
  // a single encoding.
  size_t in = 0, at = 0;
  while (in < bytes.size()) {
    const size_t n = std::min(kPiece, bytes.size() - in);
    // The count returned excludes the NUL, so the next piece overwrites it and the final resize
    // drops the last one.
    at += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                              reinterpret_cast<const unsigned char*>(bytes.data() + in),
                                              static_cast<int>(n)));
    in += n;
  }
  out.resize(at);
  return out;
}

namespace {

// -1 marks a byte outside the alphabet. That includes '=', which is why padding in the middle of a
// text is refused.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return v;
}();

std::string symbol_error(const char* what, size_t offset, unsigned char c) {
  return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  const size_t data_len = text.size() - pad;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (i < data_len ? kValues[c] < 0 : c != '=') return std::unexpected(symbol_error("Invalid symbol", i, c));
  }
  if (pad > 0) {
    // The bits of the last symbol that no byte uses must be zero.
    const size_t last = data_len - 1;
    const auto c = static_cast<unsigned char>(text[last]);
    const int unused_mask = pad == 2 ? 0x0F : 0x03;
    // "QQ==" passes because Q is 16 and its low four bits are zero; "QR==" fails because R is 17.
    if ((kValues[c] & unused_mask) != 0) return std::unexpected(symbol_error("Invalid last symbol", last, c));
  }
  std::string out;
  out.reserve(data_len / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    // Old bits fall off the top of the unsigned accumulator; at most 6 unread bits are carried
    // over, so none still needed is lost.
    acc = (acc << 6) | static_cast<uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace qm
