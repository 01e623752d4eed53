// Uploads over real sockets: writes and appends below the write roots, every refusal, the
// conditional append, and the registration of roots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/setup.h"
#include "media_client.h"
#include "platform/host.h"
#include "platform/paths.h"

namespace qm::test {
namespace {

class MediaUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_dir.path() + "/root";
    std::filesystem::create_directories(m_root + "/sub");
    register_write_root(m_root);
  }
  //! POSTs body to path with the given query tail and the announced length (the body's own
  //! length when none is given).
  HttpReply post(const std::string& path, std::string_view body, std::string_view tail = "&append=0",
             std::optional<std::string> length = std::nullopt, bool end_after_send = false) {
    std::string headers = "Content-Type: text/plain\r\n";
    const std::string len = length.value_or(std::to_string(body.size()));
    if (!len.empty()) headers += "Content-Length: " + len + "\r\n";
    std::string req = request("POST", stream_target(m_server, encode(path)) + std::string(tail), headers);
    req += body;
    return http_exchange(m_server.port, req, end_after_send);
  }
  std::string read(const std::string& path) {
    return http_exchange(m_server.port, request("GET", stream_target(m_server, encode(path)))).body;
  }

  Endpoint m_server = main_server();
  TempDir m_dir;
  std::string m_root;
};

TEST_F(MediaUpload, WriteReplacesAndAppendAddsThenGetReadsItBack) {
  const std::string target = m_root + "/sub/out.docx";
  HttpReply r = post(target, "first");
  EXPECT_EQ(r.raw,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Private-Network: true\r\nContent-Length: 6\r\n\r\n200 OK");
  EXPECT_EQ(post(target, "-second", "&append=1").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read(target), "first-second");
  EXPECT_EQ(post(target, "new").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read(target), "new");
  // Append creates a missing file; no temporary file is left beside it.
  EXPECT_EQ(post(m_root + "/created.bin", "abc", "&append=1").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read(m_root + "/created.bin"), "abc");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_root)) ++entries;
  EXPECT_EQ(entries, 2u);  // sub/ and created.bin
}

TEST_F(MediaUpload, BodyLargerThanOneReceiveArrivesWhole) {
  std::string body(3u << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + i / 977);
  EXPECT_EQ(post(m_root + "/big.bin", body).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read_file_or_empty(m_root + "/big.bin"), body);
}

struct RefusalCase {
  const char* name;
  const char* path;  // below the test folder; "{root}" is the registered root
  const char* length;
  const char* body;
  const char* status_line;
};

class MediaUploadRefusal : public MediaUpload, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MediaUploadRefusal, RefusedAndNothingWritten) {
  const RefusalCase& c = GetParam();
  write_file(m_root + "/sub/keep.txt", "kept");
  std::string path = c.path;
  if (path.starts_with("{root}")) path = m_root + path.substr(6);
  else path = m_dir.path() + "/" + path;
  const HttpReply r = post(path, c.body, "&append=0", std::string(c.length), true);
  EXPECT_EQ(r.status_line, c.status_line);
  EXPECT_EQ(read_file_or_empty(m_root + "/sub/keep.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/outside.txt"));
  EXPECT_FALSE(std::filesystem::exists(m_root + "/new/x.txt"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.path())) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaUploadRefusal,
    ::testing::Values(
        RefusalCase{"OutsideRoots", "outside.txt", "3", "abc", "HTTP/1.1 403 path not allowed"},
        RefusalCase{"DotDotInsideRoot", "{root}/sub/../sub/keep.txt", "3", "abc", "HTTP/1.1 400 bad path"},
        RefusalCase{"DotDotBackslash", "{root}\\..\\sub\\keep.txt", "3", "abc", "HTTP/1.1 400 bad path"},
        RefusalCase{"DotDotEscaping", "{root}/../outside.txt", "3", "abc", "HTTP/1.1 400 bad path"},
        RefusalCase{"MissingFolderBelowRoot", "{root}/new/x.txt", "3", "abc", "HTTP/1.1 403 path not allowed"},
        RefusalCase{"NoContentLength", "{root}/sub/keep.txt", "", "", "HTTP/1.1 400 missing content-length"},
        RefusalCase{"ContentLengthNotANumber", "{root}/sub/keep.txt", "3 bytes", "abc",
                    "HTTP/1.1 400 missing content-length"},
        RefusalCase{"EmptyBody", "{root}/sub/keep.txt", "0", "", "HTTP/1.1 400 empty body"},
        RefusalCase{"ShortBody", "{root}/sub/keep.txt", "10", "12345", "HTTP/1.1 400 short body"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MediaUpload, LongerBodyWritesOnlyTheAnnouncedBytes) {
  // The five unread bytes are read out before the close, so the answer is seen.
  const HttpReply r = post(m_root + "/five.txt", "1234567890", "&append=0", "5");
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read_file_or_empty(m_root + "/five.txt"), "12345");
}

// A refusal sent while the client is still sending a large body must reach the client. A
// browser whose body send fails reports a reset and never reads the answer, so the whole
// body has to be taken in before the server closes.
TEST_F(MediaUpload, RefusalReachesAClientStillSendingItsBody) {
  const std::string body(8u << 20, 'x');
  for (const std::string& path : {m_dir.path() + "/outside.txt", m_root + "/../x"}) {
    const int fd = connect_to(m_server.port);
    std::string req = request("POST", stream_target(m_server, encode(path)) + "&append=0",
                              "Content-Length: " + std::to_string(body.size()) + "\r\n");
    req += body;
    std::string_view rest = req;
    while (!rest.empty()) {
      const ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << "the body could not be sent: " << errno;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    const HttpReply r = parse_reply(read_to_end(fd));
    close(fd);
    EXPECT_TRUE(r.status_line == "HTTP/1.1 403 path not allowed" || r.status_line == "HTTP/1.1 400 bad path")
        << r.status_line;
  }
}

// A client that sends "Expect: 100-continue" and waits is asked for its body once the upload is
// taken in; a refused one gets its final answer at once and is never asked.
TEST_F(MediaUpload, ExpectContinueIsAnsweredBeforeTheBody) {
  const std::string body(100000, 'e');
  struct Case {
    std::string path;
    std::string first_answer;
  };
  for (const Case& c : {Case{m_root + "/asked.bin", "HTTP/1.1 100 Continue\r\n\r\n"},
                        Case{m_dir.path() + "/outside.txt", "HTTP/1.1 403 path not allowed"}}) {
    const int fd = connect_to(m_server.port);
    ASSERT_GE(fd, 0);
    send_text(fd, request("POST", stream_target(m_server, encode(c.path)) + "&append=0",
                          "Content-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-Continue\r\n"));
    // Nothing of the body is sent until the server answers (within the socket's 30 s).
    std::string seen;
    char buf[4096];
    while (seen.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << "no answer to the expectation; seen: " << seen;
      seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_TRUE(seen.starts_with(c.first_answer)) << seen;
    if (c.first_answer.starts_with("HTTP/1.1 100")) {
      EXPECT_EQ(seen, c.first_answer);
      send_text(fd, body);
      EXPECT_EQ(parse_reply(read_to_end(fd)).status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(read_file_or_empty(c.path), body);
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    close(fd);
  }
}

// A target that cannot be written is answered as a failed write, not with a dropped connection.
TEST_F(MediaUpload, TargetThatIsAFolderIsAFailedWrite) {
  const size_t mark = log_mark();
  const HttpReply r = post(m_root + "/sub", "abc");
  EXPECT_EQ(r.raw,
            "HTTP/1.1 500 write failed\r\nContent-Type: text/plain\r\nConnection: close\r\n"
            "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Private-Network: true\r\nContent-Length: 16\r\n\r\n"
            "500 write failed");
  EXPECT_TRUE(std::filesystem::is_directory(m_root + "/sub"));
  EXPECT_TRUE(wait_for_log("WRITE ERR Is a directory", mark));
}

TEST_F(MediaUpload, LinkAtTheTargetIsReplacedNotFollowed) {
  write_file(m_dir.path() + "/outside.txt", "secret");
  ASSERT_EQ(symlink((m_dir.path() + "/outside.txt").c_str(), (m_root + "/link.txt").c_str()), 0);
  EXPECT_EQ(post(m_root + "/link.txt", "new").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read_file_or_empty(m_dir.path() + "/outside.txt"), "secret");
  ASSERT_EQ(unlink((m_root + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink((m_dir.path() + "/outside.txt").c_str(), (m_root + "/link.txt").c_str()), 0);
  EXPECT_EQ(post(m_root + "/link.txt", "more", "&append=1").status_line, "HTTP/1.1 500 write failed");
  EXPECT_EQ(read_file_or_empty(m_dir.path() + "/outside.txt"), "secret");
}

struct OffsetCase {
  const char* name;
  const char* start;  // file content before; nullptr: no file
  const char* query;
  const char* body;
  const char* status_line;
  const char* after;  // file content after; nullptr: still no file
};

class MediaUploadOffset : public MediaUpload, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(MediaUploadOffset, AppendsOnlyAtTheGivenOffset) {
  const OffsetCase& c = GetParam();
  const std::string target = m_root + "/piece.bin";
  if (c.start) write_file(target, c.start);
  EXPECT_EQ(post(target, c.body, c.query).status_line, c.status_line);
  if (c.after) {
    EXPECT_EQ(read_file_or_empty(target), c.after);
  } else {
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaUploadOffset,
    ::testing::Values(
        OffsetCase{"AtTheEnd", "abc", "&append=1&offset=3", "def", "HTTP/1.1 200 OK", "abcdef"},
        OffsetCase{"RetryAlreadyWritten", "abcdef", "&append=1&offset=3", "def", "HTTP/1.1 200 OK", "abcdef"},
        OffsetCase{"RetryWithLaterPieces", "abcdefgh", "&append=1&offset=3", "def", "HTTP/1.1 200 OK", "abcdefgh"},
        OffsetCase{"OtherBytesThere", "abcxyz", "&append=1&offset=3", "def", "HTTP/1.1 409 offset mismatch",
                   "abcxyz"},
        OffsetCase{"Gap", "abc", "&append=1&offset=5", "def", "HTTP/1.1 409 offset mismatch", "abc"},
        OffsetCase{"Behind", "abc", "&append=1&offset=1", "def", "HTTP/1.1 409 offset mismatch", "abc"},
        OffsetCase{"NewFileAtZero", nullptr, "&append=1&offset=0", "abc", "HTTP/1.1 200 OK", "abc"},
        OffsetCase{"NewFileBeyondZero", nullptr, "&append=1&offset=3", "abc", "HTTP/1.1 409 offset mismatch",
                   nullptr},
        OffsetCase{"NotANumber", "abc", "&append=1&offset=x", "def", "HTTP/1.1 400 bad offset", "abc"},
        OffsetCase{"IgnoredWhenWritingAfresh", "abc", "&append=0&offset=9", "def", "HTTP/1.1 200 OK", "def"}),
    [](const auto& info) { return info.param.name; });

// Uploads whose bytes cannot be stored in a folder that holds at most 64 KiB: 256 KiB afresh or
// over a file, and 32 KiB appended (also at its offset) to a file of 48 KiB, which fails in the
// append itself where the body's own copy still fits. Each must be answered with status_line
// and leave the folder as it was. Returns what went wrong, empty when nothing did (it also runs
// in a child process, where the test's assertions do not reach).
std::string check_failed_writes(const Endpoint& e, const std::string& dir, const std::string& status_line) {
  struct Case {
    std::string name;
    std::string tail;
    size_t length;
    std::optional<std::string> before;
  };
  const std::string kept(48u << 10, 'k');
  const std::string target = dir + "/out.bin";
  std::string problems;
  for (const Case& c : {Case{"afresh", "&append=0", 256u << 10, std::nullopt},
                        Case{"over a file", "&append=0", 256u << 10, kept},
                        Case{"appended", "&append=1", 32u << 10, kept},
                        Case{"at its offset", "&append=1&offset=49152", 32u << 10, kept}}) {
    std::filesystem::remove(target);
    if (c.before) write_file(target, *c.before);
    const HttpReply r = http_exchange(e.port, request("POST", stream_target(e, encode(target)) + c.tail,
                                                      "Content-Length: " + std::to_string(c.length) + "\r\n") +
                                                  std::string(c.length, 'x'));
    if (r.status_line != status_line) problems += c.name + ": answered \"" + r.status_line + "\"\n";
    if (r.body != status_line.substr(9)) problems += c.name + ": body \"" + r.body + "\"\n";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
    if (left != (c.before ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{})) {
      problems += c.name + ": " + std::to_string(left.size()) + " files left behind\n";
    }
    if (c.before && read_file_or_empty(target) != *c.before) problems += c.name + ": the file changed\n";
  }
  return problems;
}

TEST_F(MediaUpload, WriteThatFailsIsAnswered500AndLeavesNothing) {
  const std::string dir = m_root + "/fail";
  std::filesystem::create_directories(dir);
  test::FileSizeLimit limit(64u << 10);  // writes past it fail with EFBIG
  EXPECT_EQ(check_failed_writes(m_server, dir, "HTTP/1.1 500 write failed"), "");
}

// A full disk: a tmpfs of 64 KiB, mounted in a mount namespace of a child process of its own
// (and a user namespace where the test does not run as root), which runs a server and the
// uploads. Skipped where the system lets no one make those namespaces.
TEST(MediaUploadFull, FullDiskIsAnswered507AndLeavesNothing) {
  constexpr int kCannotMount = 77;
  TempDir dir;
  const std::string mount_point = dir.path() + "/small";
  std::filesystem::create_directories(mount_point);
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const auto write_text = [](const char* path, const std::string& text) {
      const int fd = open(path, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kCannotMount);
      (void)write_text("/proc/self/setgroups", "deny");
      if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        _exit(kCannotMount);
      }
    }
    // Private first, so that the mount never shows outside this child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      _exit(kCannotMount);
    }
    const Endpoint e = launched_server(MediaServerLimits{});
    if (e.port == 0) _exit(2);
    register_write_root(mount_point);
    const std::string problems = check_failed_writes(e, mount_point, "HTTP/1.1 507 insufficient storage");
    std::fputs(problems.c_str(), stderr);
    _exit(problems.empty() ? 0 : 1);
  }
  int status = 0;
  const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child with the full disk did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's lines above";
}

// A client that stops sending its body, or drips it, is cut off without an answer once a window
// of the body's pace ends short, however long each single receive may wait, and leaves no file.
struct SlowBodyCase {
  const char* name;
  const char* drip;  // sent a byte at a time after the head; empty: nothing
};

class MediaUploadPace : public ::testing::TestWithParam<SlowBodyCase> {};

TEST_P(MediaUploadPace, SlowBodyIsCutWithoutAnswer) {
  MediaServerLimits limits;
  limits.recv_timeout_ms = 120000;
  limits.body_window_ms = 300;
  limits.body_window_bytes = 1000;
  const Endpoint e = launched_server(limits);
  ASSERT_NE(e.port, 0);
  TempDir dir;
  register_write_root(dir.path());
  const size_t mark = log_mark();
  const int fd = connect_to(e.port);
  const auto got = feed_until_closed(
      fd, request("POST", stream_target(e, encode(dir.file("slow.bin"))) + "&append=0", "Content-Length: 100000\r\n") + "abc",
      GetParam().drip);
  close(fd);
  ASSERT_TRUE(got.has_value()) << "the server still waits for the body";
  EXPECT_EQ(*got, "");
  EXPECT_TRUE(wait_for_log("CONN ERR ", mark));
  EXPECT_TRUE(listing(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaUploadPace,
                         ::testing::Values(SlowBodyCase{"Stalled", ""}, SlowBodyCase{"Dripping", "x"}),
                         [](const auto& info) { return info.param.name; });

TEST(MediaWriteRoots, CanonicalOnceAndOnlyWhenTheFolderExists) {
  TempDir dir;
  const std::string real = dir.path() + "/real";
  std::filesystem::create_directories(real);
  ASSERT_EQ(symlink(real.c_str(), (dir.path() + "/alias").c_str()), 0);
  const auto count = [&] {
    const auto roots = write_roots();
    return std::count_if(roots.begin(), roots.end(), [&](const std::string& r) { return r.starts_with(dir.path()); });
  };
  register_write_root(dir.path() + "/alias/");
  register_write_root(real);
  register_write_root(dir.path() + "/./real");
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(write_root_admits(real + "/deeper"));
  EXPECT_FALSE(write_root_admits(real + "ity"));  // a sibling sharing the prefix
  EXPECT_FALSE(write_root_admits(dir.path()));

  register_write_root(dir.path() + "/later");
  EXPECT_EQ(count(), 1);
  std::filesystem::create_directories(dir.path() + "/later");
  register_write_root(dir.path() + "/later");
  EXPECT_EQ(count(), 2);

  // A root registered through a link admits uploads addressed through either form.
  const Endpoint e = main_server();
  const auto post = [&](const std::string& path) {
    return http_exchange(e.port, request("POST", stream_target(e, encode(path)) + "&append=0", "Content-Length: 2\r\n") + "ok")
        .status_line;
  };
  EXPECT_EQ(post(dir.path() + "/alias/a.txt"), "HTTP/1.1 200 OK");
  EXPECT_EQ(post(real + "/b.txt"), "HTTP/1.1 200 OK");
}

TEST(MediaSetUp, StartsOnceRegistersTheDefaultRootsAndAnswersTheBase) {
  const std::string before = start_media_server();
  const Endpoint e = endpoint_of(before);
  EXPECT_EQ(before, "http://127.0.0.1:" + std::to_string(e.port) + "/" + e.token);
  EXPECT_EQ(e.token.size(), 32u);
  EXPECT_EQ(e.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  NullHost host;
  App app(host);
  setup_app(app, false);
  EXPECT_EQ(start_media_server(), before);
  EXPECT_EQ(call(app, "media_server_base").value, before);

  const auto roots = write_roots();
  const auto has = [&](const std::string& p) { return std::find(roots.begin(), roots.end(), p) != roots.end(); };
  EXPECT_TRUE(has(*canonicalize(*private_temp_dir())));
  EXPECT_TRUE(has(*canonicalize(home_dir())));
  // The local data folder does not exist yet, so it is not a root.
  EXPECT_FALSE(std::filesystem::exists(app_local_data_dir()));
  EXPECT_FALSE(has(app_local_data_dir()));

  const std::string below_home = home_dir() + "/from-page.txt";
  EXPECT_EQ(http_exchange(e.port, request("POST", stream_target(e, encode(below_home)) + "&append=0",
                                     "Content-Length: 2\r\n") + "hi").status_line,
            "HTTP/1.1 200 OK");
  EXPECT_EQ(read_file_or_empty(below_home), "hi");
}

}  // namespace
}  // namespace qm::test
