#pragma once
// Reading ffmpeg's printed output: lines, trimming and numbers as ffmpeg writes them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::video {

//! Output bytes as lines: invalid UTF-8 replaced by U+FFFD, split at LF with a CR before it
//! dropped; a final LF does not start another line.
std::vector<std::string> output_lines(std::string_view bytes);
//! The last line of the output without its line ending; "未知错误" when there is none.
std::string last_output_line(std::string_view bytes);
//! The text without white space at either end.
std::string_view trim(std::string_view s);
//! A whole text read as a decimal floating-point number (sign, fraction, exponent, inf and
//! nan allowed; nothing else around it); none when it is not one.
std::optional<double> parse_f64(std::string_view s);
//! A whole text read as a signed whole number (a leading "+" allowed); none otherwise.
std::optional<int64_t> parse_i64(std::string_view s);
//! The file name of a path without its last extension (a leading dot starts no extension);
//! invalid UTF-8 replaced; none when the path has no file name.
std::optional<std::string> file_stem(std::string_view path);
//! The text after the first occurrence of marker, or none.
std::optional<std::string_view> after(std::string_view s, std::string_view marker);

}  // namespace qm::video
