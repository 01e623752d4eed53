// The request rules of the media server that need no socket: path decoding, query reading,
// content types and what may be logged.
#include <gtest/gtest.h>

#include <map>

#include "media_client.h"
#include "stream/media_protocol.h"

namespace qm {
namespace {

struct DecodeCase {
  const char* in;
  const char* out;
};

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesEscapesAndKeepsEverythingElse) {
  EXPECT_EQ(percent_decode_path(GetParam().in), GetParam().out);
}

// A broken or cut-off escape stays as written, and "+" is not a space. Bytes are decoded first and
// then made valid UTF-8: E6 A1 88 joins into one character, while a lone FF becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(Paths, PercentDecode,
                         ::testing::Values(DecodeCase{"C%3A%2Fa%20b.mp4", "C:/a b.mp4"},
                                           DecodeCase{"a%2", "a%2"},
                                           DecodeCase{"a%zz", "a%zz"},
                                           DecodeCase{"a+b", "a+b"},
                                           DecodeCase{"%2f%2F", "//"},
                                           DecodeCase{"%", "%"},
                                           DecodeCase{"%E6%A1%88", "\xE6\xA1\x88"},
                                           DecodeCase{"x%FFy", "x\xEF\xBF\xBDy"}));

struct AppendCase {
  const char* query;
  bool append;
};

class AppendFlag : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendFlag, OnlyExactlyOneCountsAndTheLastWins) {
  // A valid path always comes first, so the status is Ok and only the append part varies.
  const auto t = parse_target(std::string("/tok/stream?path=p&") + GetParam().query, "tok");
  ASSERT_EQ(t.status, TargetStatus::Ok);
  EXPECT_EQ(t.append, GetParam().append);
}

// The value must be exactly "1", so "10" and "true" do not count, and the key is case-sensitive.
// With "append=1&append=0" the later 0 decides.
INSTANTIATE_TEST_SUITE_P(Queries, AppendFlag,
                         ::testing::Values(AppendCase{"append=1", true}, AppendCase{"append=0", false},
                                           AppendCase{"append=", false}, AppendCase{"append=10", false},
                                           AppendCase{"append=true", false},
                                           AppendCase{"append=1&append=0", false},
                                           AppendCase{"Append=1", false}));

TEST(MediaTarget, LaterPathWinsEmptyPathIsAPathAndKeysAreNotDecoded) {
  EXPECT_EQ(parse_target("/tok/x?path=a&path=b", "tok").path, "b");
  const auto empty = parse_target("/tok/x?path=", "tok");
  // An empty path must stay distinct from a missing one, which has its own status.
  EXPECT_EQ(empty.status, TargetStatus::Ok);
  EXPECT_EQ(empty.path, "");
  // %68 is "h", so a decoded key would have read "path" and been accepted.
  EXPECT_EQ(parse_target("/tok/x?pat%68=a", "tok").status, TargetStatus::MissingPath);
  // The segment after the token is required but its text is not looked at.
  EXPECT_EQ(parse_target("/tok/anything/else?path=a", "tok").path, "a");
  EXPECT_EQ(parse_target("/tok/?path=a", "tok").status, TargetStatus::Ok);
  EXPECT_EQ(parse_target("/TOK/x?path=a", "tok").status, TargetStatus::Forbidden);
  // A beginning of the token is not enough; the whole segment must match, including its case.
  EXPECT_EQ(parse_target("/to/x?path=a", "tok").status, TargetStatus::Forbidden);
}

TEST(MediaHead, ReadsMethodTargetAndTheLastOfRepeatedHeaders) {
  // The request line may hold several spaces in a row, and the method keeps its case. Header names
  // match in any case, blanks around values are cut, and a line without a colon is skipped without
  // ending the head.
  const auto r = parse_request_head(
      "get   /a/b?c  HTTP/1.1\r\nRANGE: bytes=1-2\r\nrange:  bytes=3-4 \r\nno colon line\r\n"
      "Content-Length: 12\r\ncontent-length: twelve\r\n\r\n");
  EXPECT_EQ(r.method, "get");
  EXPECT_EQ(r.target, "/a/b?c");
  EXPECT_EQ(r.range, "bytes=3-4");
  // The last Content-Length wins even when it is no number, so the earlier 12 is not used as a
  // fallback.
  EXPECT_FALSE(r.content_length.has_value());

  // An empty head still gives a usable request, with GET and "/" as defaults.
  const auto empty = parse_request_head("\r\n\r\n");
  EXPECT_EQ(empty.method, "GET");
  EXPECT_EQ(empty.target, "/");
  // A leading plus sign is accepted as part of the number.
  EXPECT_EQ(parse_request_head("POST /x HTTP/1.1\r\nContent-Length: +7\r\n\r\n").content_length, 7u);
}

TEST(MediaMime, ByLastExtensionIgnoringCase) {
  // Only the last component counts, after either kind of separator, so the dot in "/v.d/x" is no
  // extension. A name that merely starts with a dot has none either. For "a.tar.gz" only "gz" is
  // looked up, and it has no type of its own here.
  const std::pair<const char*, const char*> cases[] = {
      {"/v/a.JPG", "image/jpeg"},     {"/v/a.mp4", "video/mp4"},       {"a.tar.gz", "application/octet-stream"},
      {"/v/.png", "application/octet-stream"}, {"/v/..", "application/octet-stream"},
      {"/v/noext", "application/octet-stream"}, {"/v.d/x", "application/octet-stream"},
      {"C:\\v\\a.M2TS", "video/mp2t"}, {"a.webm", "video/webm"},       {"a.tiff", "image/tiff"},
      {"a.mkv", "video/x-matroska"},  {"a.mov", "video/quicktime"},    {"a.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_for_path(path), type) << path;
}

TEST(MediaLog, TargetIsLoggedFromItsSecondSlashWithoutTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  // The token is the first segment, so starting at the second slash drops it. A target with a
  // single slash is kept whole.
  EXPECT_EQ(loggable_target("/" + token + "/stream?path=%2Fa", token), "/stream?path=%2Fa");
  EXPECT_EQ(loggable_target("/", token), "/");
  // Absolute-form targets and tokens pasted into the query must not leak either.
  EXPECT_EQ(loggable_target("http://127.0.0.1:9/" + token + "/s?path=" + token, token),
            "/127.0.0.1:9/[token]/s?path=[token]");
}

TEST(MediaReplies, PreflightLetsAnyPageReachThisAddressForADay) {
  const test::HttpReply r = test::parse_reply(std::string(preflight_reply()));
  EXPECT_EQ(r.status_line, "HTTP/1.1 204 No Content");
  // A map ignores the order of the headers but also swallows repeats, which is why its size is
  // compared with the list's first.
  const std::map<std::string, std::string> headers(r.headers.begin(), r.headers.end());
  EXPECT_EQ(headers.size(), r.headers.size()) << "a header sent twice";
  // The age is in seconds: 24 * 60 * 60 = 86400, one day.
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Access-Control-Allow-Origin", "*"},
                                                         {"Access-Control-Allow-Methods", "GET, HEAD, POST, OPTIONS"},
                                                         {"Access-Control-Allow-Headers", "Content-Type"},
                                                         {"Access-Control-Allow-Private-Network", "true"},
                                                         {"Access-Control-Max-Age", "86400"},
                                                         {"Content-Length", "0"},
                                                         {"Connection", "close"}}));
  EXPECT_EQ(r.body, "");
}

}  // namespace
}  // namespace qm
