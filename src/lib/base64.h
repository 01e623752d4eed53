#pragma once
// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks).
#include <expected>
#include <string>
#include <string_view>

namespace qm {

//! The bytes in standard Base64 with padding and no line breaks.
std::string base64_encode(std::string_view bytes);
//! Decodes strict standard Base64: padding required, no white space or line breaks inside,
//! the unused bits of the last character zero. The error is the decoder's message.
[[nodiscard]] std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace qm
