// The media server over real loopback sockets: reads, ranges, fixed replies, the log, and
// how it treats clients that abort, stall or never finish their request.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <poll.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "ipc/command.h"
#include "app/setup.h"
#include "media_client.h"
#include "platform/host.h"

namespace qm::test {
namespace {

// One isolated home for the whole program: the server's threads read TMPDIR (for the log)
// while tests run, so it is set before the first test and never changed.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { m_home.emplace(); }

 private:
  std::optional<IsolatedHome> m_home;
};
[[maybe_unused]] auto* const g_home_env = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

std::string thousand_bytes() {
  std::string s(1000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 256);
  return s;
}

class MediaRead : public ::testing::Test {
 protected:
  void SetUp() override {
    m_file = m_dir.file("clip.mp4");
    write_file(m_file, thousand_bytes());
  }
  HttpReply get(std::string_view extra = {}, std::string_view method = "GET") {
    return http_exchange(m_server.port, request(method, stream_target(m_server, encode(m_file)), extra));
  }

  Endpoint m_server = main_server();
  TempDir m_dir;
  std::string m_file;
};

struct RangeCase {
  const char* range;
  int status;               // 200 or 206
  uint64_t first, last;     // the bytes sent
};

class MediaRange : public MediaRead, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MediaRange, GetSendsTheRangeAndHeadTheSameHeadWithoutBody) {
  const RangeCase& c = GetParam();
  const std::string extra = c.range ? std::string("Range: ") + c.range + "\r\n" : std::string();
  const HttpReply r = get(extra);
  const uint64_t len = c.last - c.first + 1;
  EXPECT_EQ(r.status_line, c.status == 206 ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(len));
  EXPECT_EQ(r.header("X-Total-Length"), "1000");
  if (c.status == 206) {
    EXPECT_EQ(r.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/1000");
  } else {
    EXPECT_FALSE(r.has_header("Content-Range"));
  }
  EXPECT_EQ(r.body, thousand_bytes().substr(c.first, len));

  const HttpReply h = get(extra, "HEAD");
  EXPECT_EQ(h.raw, r.raw.substr(0, r.raw.size() - r.body.size()));
}

INSTANTIATE_TEST_SUITE_P(
    OnAThousandBytes, MediaRange,
    ::testing::Values(RangeCase{nullptr, 200, 0, 999}, RangeCase{"bytes=0-99", 206, 0, 99},
                      RangeCase{"bytes=900-", 206, 900, 999}, RangeCase{"bytes=-100", 206, 900, 999},
                      RangeCase{"bytes=-2000", 206, 0, 999}, RangeCase{"bytes=500-10000", 206, 500, 999},
                      RangeCase{"  bytes= +10 - +19 ", 206, 10, 19}, RangeCase{"bytes=999-999", 206, 999, 999},
                      RangeCase{"bytes=1000-", 200, 0, 999}, RangeCase{"bytes=5-4", 200, 0, 999},
                      RangeCase{"bytes=0-1,5-6", 200, 0, 999}, RangeCase{"bytes=-0", 200, 0, 999},
                      RangeCase{"Bytes=0-1", 200, 0, 999}, RangeCase{"bytes=abc", 200, 0, 999},
                      RangeCase{"bytes=1-x", 200, 0, 999}, RangeCase{"bytes=0", 200, 0, 999},
                      RangeCase{"bytes=18446744073709551616-", 200, 0, 999}));

TEST_F(MediaRead, LaterRangeHeaderCounts) {
  const HttpReply r = get("Range: bytes=0-1\r\nRange: bytes=10-19\r\n");
  EXPECT_EQ(r.header("Content-Range"), "bytes 10-19/1000");
}

TEST_F(MediaRead, HeadersComeInTheirFixedOrder) {
  const std::string jpg = m_dir.file("Shot.JPG");
  write_file(jpg, "abcdef");
  const HttpReply r =
      http_exchange(m_server.port, request("GET", stream_target(m_server, encode(jpg)), "Range: bytes=2-3\r\n"));
  EXPECT_EQ(r.raw,
            "HTTP/1.1 206 Partial Content\r\nContent-Type: image/jpeg\r\nAccept-Ranges: bytes\r\n"
            "Connection: close\r\nContent-Length: 2\r\nAccess-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Private-Network: true\r\nCache-Control: no-store\r\nX-Total-Length: 6\r\n"
            "Content-Range: bytes 2-3/6\r\n\r\ncd");
  // Only images carry the cache line.
  EXPECT_FALSE(get().has_header("Cache-Control"));
}

TEST_F(MediaRead, EmptyFileIsAWholeEmptyReplyWhateverTheRange) {
  const std::string empty = m_dir.file("empty.bin");
  write_file(empty, "");
  for (const char* extra : {"", "Range: bytes=-5\r\n", "Range: bytes=0-\r\n"}) {
    const HttpReply r = http_exchange(m_server.port, request("GET", stream_target(m_server, encode(empty)), extra));
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK") << extra;
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(MediaRead, PathIsPercentDecodedButPlusStaysPlus) {
  const std::string odd = m_dir.file("a+b c%41.mp4");
  write_file(odd, "plus");
  const std::string target = "/" + m_server.token + "/stream?path=" +
                             replace_all(encode(odd), "%2B", "+");
  ASSERT_NE(target.find('+'), std::string::npos);
  EXPECT_EQ(http_exchange(m_server.port, request("GET", target)).body, "plus");
  // The decoded "+" is not a blank: a file named with a blank is not what "+" finds.
  write_file(m_dir.file("a b.mp4"), "blank");
  EXPECT_EQ(http_exchange(m_server.port, request("GET", stream_target(m_server, m_dir.path() + "/a+b.mp4"))).status_line,
            "HTTP/1.1 404 file not found");
}

TEST_F(MediaRead, OtherMethodsReadLikeGet) {
  EXPECT_EQ(get({}, "PUT").body, thousand_bytes());
}

struct ErrorCase {
  const char* name;
  std::string request;  // "{token}" stands for the server's token, "{dir}" for a folder
  int status;
  const char* message;
};

class MediaErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MediaErrors, ExactErrorReply) {
  const Endpoint e = main_server();
  TempDir dir;
  const size_t mark = log_mark();
  std::string req = GetParam().request;
  req = replace_all(req, "{token}", e.token);
  req = replace_all(req, "{dir}", encode(dir.path()));
  const HttpReply r = http_exchange(e.port, req);
  const std::string body = std::to_string(GetParam().status) + " " + GetParam().message;
  EXPECT_EQ(r.raw, "HTTP/1.1 " + body +
                       "\r\nContent-Type: text/plain\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n"
                       "Access-Control-Allow-Private-Network: true\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(wait_for_log("RESP " + body, mark));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MediaErrors,
    ::testing::Values(
        ErrorCase{"SingleSlash", "GET / HTTP/1.1\r\n\r\n", 404, "not found"},
        ErrorCase{"EmptyRequestLine", "\r\n\r\n", 404, "not found"},
        ErrorCase{"WrongToken", "GET /0123456789abcdef0123456789abcdef/stream?path=%2Fetc%2Fhostname HTTP/1.1\r\n\r\n",
                  403, "forbidden"},
        ErrorCase{"NoToken", "GET /stream?path=%2Fetc%2Fhostname HTTP/1.1\r\n\r\n", 404, "not found"},
        ErrorCase{"NoQuery", "GET /{token}/stream HTTP/1.1\r\n\r\n", 400, "bad request"},
        ErrorCase{"NoPathKey", "GET /{token}/stream?file=x HTTP/1.1\r\n\r\n", 400, "missing path"},
        ErrorCase{"Folder", "GET /{token}/stream?path={dir} HTTP/1.1\r\n\r\n", 404, "file not found"},
        ErrorCase{"MissingFile", "HEAD /{token}/stream?path={dir}%2Fnone.mp4 HTTP/1.1\r\n\r\n", 404,
                  "file not found"},
        ErrorCase{"WrongTokenOnPost",
                  "POST /0123456789abcdef0123456789abcdef/stream?path={dir}%2Fx&append=0 HTTP/1.1\r\n"
                  "Content-Length: 3\r\n\r\nabc",
                  403, "forbidden"}),
    [](const auto& info) { return info.param.name; });

TEST(MediaRequests, FifoIsNoFileAndCannotHoldTheConnection) {
  const Endpoint e = main_server();
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.mp4").c_str(), 0600), 0);
  EXPECT_EQ(http_exchange(e.port, request("GET", stream_target(e, encode(dir.file("pipe.mp4"))))).status_line,
            "HTTP/1.1 404 file not found");
}

TEST(MediaRequests, EndlessHeadIsRefused) {
  const Endpoint e = main_server();
  const std::string head = "GET /" + e.token + "/s?path=x HTTP/1.1\r\nX-Pad: " + std::string(80 * 1024, 'a');
  EXPECT_EQ(http_exchange(e.port, head, true).status_line, "HTTP/1.1 431 request head too large");
}

TEST(MediaPreflight, AnyTargetAnyCaseNoTokenNeeded) {
  const Endpoint e = main_server();
  for (const std::string line : {"OPTIONS /x HTTP/1.1", "options / HTTP/1.1",
                                 "OPTIONS /nottoken/stream?path=%2Fetc%2Fpasswd HTTP/1.1"}) {
    const HttpReply r = http_exchange(e.port, line + "\r\nOrigin: http://example.test\r\n\r\n");
    EXPECT_EQ(r.raw, preflight_reply()) << line;
  }
  EXPECT_TRUE(wait_for_log("RESP 204 OPTIONS preflight"));
}

TEST(MediaLog, NeverHoldsTheToken) {
  const Endpoint e = main_server();
  TempDir dir;
  write_file(dir.file("a.png"), "x");
  http_exchange(e.port, request("GET", stream_target(e, encode(dir.file("a.png")))));
  http_exchange(e.port, request("GET", "http://127.0.0.1/" + e.token + "/stream?path=" + e.token));
  http_exchange(e.port, request("GET", "//" + e.token + "/x?path=a"));
  ASSERT_TRUE(wait_for_log("REQ GET /stream?path=" + encode(dir.file("a.png"))));
  ASSERT_TRUE(wait_for_log("RESP 200 image/png len=1"));
  ASSERT_TRUE(wait_for_log("REQ GET /[token]/x?path=a"));
  const std::string log = read_file_or_empty(media_log_path());
  EXPECT_EQ(log.find(e.token), std::string::npos);
  // Every line starts with whole seconds in brackets.
  const auto now = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch()).count());
  EXPECT_EQ(log.front(), '[');
  EXPECT_EQ(log.find("] "), 1 + now.size());
}

// Browsers abort range reads all the time; the write that then fails must not end the
// process, whatever the process does with SIGPIPE.
TEST(MediaMends, AbortedReadsNeverEndTheProcess) {
  struct sigaction old{}, dfl{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  const Endpoint e = main_server();
  TempDir dir;
  const std::string big = dir.file("big.mp4");
  write_file(big, std::string(16u << 20, 'v'));
  const size_t mark = log_mark();
  for (int i = 0; i < 8; ++i) {
    const int fd = connect_to(e.port);
    send_text(fd, request("GET", stream_target(e, encode(big))));
    char buf[4096];
    ASSERT_GT(recv(fd, buf, sizeof buf, 0), 0);
    linger lg{1, 0};  // close with a reset, as an aborted fetch does
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
  }
  EXPECT_TRUE(wait_for_log("CONN ERR ", mark));
  write_file(dir.file("small.mp4"), "still here");
  EXPECT_EQ(http_exchange(e.port, request("GET", stream_target(e, encode(dir.file("small.mp4"))))).body, "still here");
  sigaction(SIGPIPE, &old, nullptr);
}

// The sockets this process holds, by inode.
std::map<std::string, int> socket_fds() {
  std::map<std::string, int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string link = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && link.starts_with("socket:[")) fds[link.substr(8, link.size() - 9)] = std::stoi(entry.path().filename().string());
  }
  return fds;
}

// The inode of the loopback TCP socket from local_port to remote_port, or "" while there is none.
std::string tcp_inode(int local_port, int remote_port) {
  std::istringstream table(read_file_or_empty("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto port = [](const std::string& addr) { return std::stoi(addr.substr(addr.find(':') + 1), nullptr, 16); };
    if (port(local) == local_port && port(remote) == remote_port) return inode;
  }
  return "";
}

TEST(MediaMends, SocketsAreCloseOnExec) {
  const Endpoint e = main_server();
  const int held = connect_to(e.port);
  send_text(held, "GET /");  // half a head keeps the server's connection socket open
  sockaddr_in ours{};
  socklen_t len = sizeof ours;
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&ours), &len), 0);
  // The server's end of the connection, once it has taken it.
  ASSERT_TRUE(wait_until([&] { return socket_fds().contains(tcp_inode(e.port, ntohs(ours.sin_port))); }))
      << "the server never took the connection";
  for (const auto& [inode, fd] : socket_fds()) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
  close(held);
}

class MediaLimits : public ::testing::Test {
 protected:
  static MediaServerLimits short_limits() {
    MediaServerLimits l;
    l.recv_timeout_ms = 300;
    l.head_timeout_ms = 600;
    l.send_timeout_ms = 300;
    l.drain_read_ms = 300;
    l.drain_total_ms = 2000;
    return l;
  }
  void SetUp() override {
    const auto id = launch_media_server(short_limits());
    ASSERT_TRUE(id.has_value());
    m_server = endpoint_of(id->base + "/" + id->token);
  }
  Endpoint m_server;
};

TEST_F(MediaLimits, HalfAHeadIsDroppedAfterTheReceiveLimitWithoutReply) {
  const size_t mark = log_mark();
  const int fd = connect_to(m_server.port);
  send_text(fd, "GET /" + m_server.token + "/stream?pa");
  EXPECT_EQ(read_to_end(fd), "");  // closed by the server, nothing sent
  close(fd);
  EXPECT_TRUE(wait_for_log("CONN ERR Resource temporarily unavailable", mark));
}

TEST_F(MediaLimits, StalledReaderIsDroppedAfterTheSendLimit) {
  TempDir dir;
  const std::string big = dir.file("big.mp4");
  const size_t size = 64u << 20;
  write_file(big, std::string(size, 'v'));
  const size_t mark = log_mark();
  const int fd = connect_to(m_server.port, 4096);
  send_text(fd, request("GET", stream_target(m_server, encode(big))));
  ASSERT_TRUE(wait_for_log("CONN ERR ", mark));
  // What was queued before the server gave up arrives, then the connection ends short.
  const std::string got = read_to_end(fd);
  close(fd);
  EXPECT_LT(got.size(), size);
}

// A byte every 100 ms never runs into the per-receive limit; the head's own limit ends it.
TEST_F(MediaLimits, TrickledHeadIsDroppedAtTheHeadLimit) {
  const int fd = connect_to(m_server.port);
  const std::string head = request("GET", stream_target(m_server, encode("/none")));
  bool closed = false;
  for (size_t i = 0; i < head.size() - 1 && !closed; ++i) {
    send_text(fd, head.substr(i, 1));
    pollfd p{fd, POLLIN, 0};
    // The wait for the server's end doubles as the pace of the trickle.
    closed = poll(&p, 1, 100) == 1;
  }
  EXPECT_TRUE(closed) << "the server waited for the whole trickled head";
  EXPECT_EQ(read_to_end(fd), "");
  close(fd);
}

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Clients that connect and send nothing take at most the server's own number of threads; a
// client behind them is served once their heads' time has run out.
TEST(MediaThreads, StalledConnectionsHoldNoMoreThanTheThreadLimit) {
  MediaServerLimits limits;
  limits.max_threads = 4;
  limits.head_timeout_ms = 300;
  const auto id = launch_media_server(limits);
  ASSERT_TRUE(id.has_value());
  const Endpoint e = endpoint_of(id->base + "/" + id->token);
  const size_t before = thread_count();
  std::vector<int> stalled;
  for (int i = 0; i < 24; ++i) stalled.push_back(connect_to(e.port));
  auto normal = std::async(std::launch::async, [&] {
    return http_exchange(e.port, request("GET", stream_target(e, encode("/none"))));
  });
  size_t most = before;
  while (normal.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) most = std::max(most, thread_count());
  EXPECT_TRUE(normal.get().status_line.starts_with("HTTP/1.1 404")) << "the client behind them was not served";
  // Besides the connection threads: the client's own thread, and the accept thread when it
  // had not started yet at the first count.
  EXPECT_LE(most, before + limits.max_threads + 2);
  for (int fd : stalled) close(fd);
}

// Clients that connect and send nothing, or half a head, hold no thread: a client behind
// hundreds of them is served at once, not after their heads' time (two minutes, longer than the
// client waits) has run out.
TEST(MediaThreads, IdleConnectionsHoldNoThreadAndKeepNoClientWaiting) {
  MediaServerLimits limits;
  limits.max_threads = 4;
  limits.max_idle = 2;
  limits.head_timeout_ms = 120000;
  limits.recv_timeout_ms = 120000;
  const Endpoint e = launched_server(limits);
  ASSERT_NE(e.port, 0);
  TempDir dir;
  write_file(dir.file("a.mp4"), "0123456789");
  const size_t before = thread_count();
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(connect_to(e.port));
    if (i % 2 == 1) send_text(idle.back(), "GET /" + e.token + "/stream?pa");
  }
  for (int round = 0; round < 3; ++round) {
    const HttpReply r = http_exchange(e.port, request("GET", stream_target(e, encode(dir.file("a.mp4"))),
                                                      "Range: bytes=2-5\r\n"));
    EXPECT_EQ(r.status_line, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(r.body, "2345");
  }
  EXPECT_LE(thread_count(), before + limits.max_threads + limits.max_idle);
  for (int fd : idle) close(fd);
}

// A head that comes in pieces, with the connection set aside between them, is served once its
// last piece is there.
TEST(MediaRequests, HeadInPiecesIsServed) {
  const Endpoint e = main_server();
  TempDir dir;
  write_file(dir.file("a.mp4"), "pieces");
  const std::string head = request("GET", stream_target(e, encode(dir.file("a.mp4"))));
  const int fd = connect_to(e.port);
  sockaddr_in ours{};
  socklen_t len = sizeof ours;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &len), 0);
  ASSERT_TRUE(wait_until([&] { return socket_fds().contains(tcp_inode(e.port, ntohs(ours.sin_port))); }));
  for (size_t at = 0; at < head.size(); at += 10) send_text(fd, head.substr(at, 10));
  const HttpReply r = parse_reply(read_to_end(fd));
  close(fd);
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, "pieces");
}

// The log stays open between lines and keeps its newer half once it passes 4 MiB.
TEST(MediaLog, IsCutToItsNewerHalfAndStaysOpen) {
  const std::string line(200, 'x');
  for (int i = 0; i < 22000; ++i) media_server_log(std::to_string(i) + " " + line);
  const std::string log = read_file_or_empty(media_log_path());
  EXPECT_LE(log.size(), 4u << 20);
  ASSERT_GE(log.size(), 1u << 20);
  EXPECT_NE(log.find("] 21999 x"), std::string::npos);
  EXPECT_EQ(log.find("] 0 x"), std::string::npos);
  EXPECT_EQ(log.back(), '\n');
  bool open = false;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    open = open || std::filesystem::read_symlink(e.path(), ec) == media_log_path();
  }
  EXPECT_TRUE(open) << "the log is opened for every line";
}

}  // namespace
}  // namespace qm::test
