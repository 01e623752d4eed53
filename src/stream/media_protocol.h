#pragma once
// The media server's wire form: reading a request head and writing every fixed reply. Pure
// text work, no sockets, so each rule can be checked on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

//! One byte range of a file; both ends inclusive.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

//! What the server reads from a request head.
struct MediaRequest {
  std::string method;
  std::string target;
  std::optional<std::string> range;           //!< value of the last "Range" header
  std::optional<uint64_t> content_length;     //!< last "Content-Length", none when not a number
  bool expect_continue = false;               //!< the last "Expect" is "100-continue"
};

//! Where the target points once the token segment has been checked.
enum class TargetStatus { Ok, NotFound, Forbidden, BadRequest, MissingPath };

//! The query of a request target: path, append flag and the optional append offset.
struct MediaTarget {
  TargetStatus status = TargetStatus::Ok;
  std::string path;
  bool append = false;
  std::optional<std::string> offset;  //!< raw text of "offset=", validated by the upload
};

//! Parses a request head (bytes up to and including the blank line); invalid UTF-8 becomes
//! U+FFFD before lines are split.
MediaRequest parse_request_head(std::string_view head);
//! Checks the token segment and reads the query of a target.
MediaTarget parse_target(std::string_view target, std::string_view token);
//! The target as it may be logged: from its second "/" on, and never holding the token.
std::string loggable_target(std::string_view target, std::string_view token);
//! Decodes %XX escapes ("+" stays "+", a broken escape stays as sent), then makes the result
//! valid UTF-8.
std::string percent_decode_path(std::string_view value);
//! The one range a "Range" value asks of a file of the given size, or none for the whole file.
std::optional<ByteRange> parse_range(const std::optional<std::string>& value, uint64_t size);
//! The content type named by a path's extension.
std::string_view mime_for_path(std::string_view path);
//! An unsigned decimal with an optional leading "+"; none on anything else or on overflow.
std::optional<uint64_t> parse_u64(std::string_view text);
//! True when two texts are equal ignoring ASCII case.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

//! The fixed answer to a CORS preflight.
std::string_view preflight_reply();
//! A complete status reply whose reason and body both carry the message.
std::string status_reply(int status, std::string_view message);
//! The head of a file reply (200 or 206 when a range is given).
std::string file_reply_head(std::string_view content_type, uint64_t size, const std::optional<ByteRange>& range);

}  // namespace qm
