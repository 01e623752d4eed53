// The headless command port under peers that stall or drip their request: each is cut off at
// its deadline without an answer, and none holds a worker while it lasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host/headless.h"
#include "ipc/app_state.h"
#include "testkit/raw_socket.h"
#include "testkit/testkit.h"

namespace qm::test {
namespace {

// A host serving on a free port. Its threads run until the process ends, so host and App are
// never destroyed (kept reachable for the leak check).
HeadlessHost& serving_host(const HeadlessLimits& limits) {
  struct Served {
    HeadlessHost host;
    App app;
    explicit Served(const HeadlessLimits& l) : host(l), app(host) {}
  };
  static auto* all = new std::vector<Served*>;
  auto* s = new Served(limits);
  all->push_back(s);
  EXPECT_TRUE(s->host.listen(0));
  s->host.serve(s->app);
  return s->host;
}

// The head of a command call with a body of `length` bytes.
std::string call_head(const HeadlessHost& h, size_t length) {
  return "POST /" + h.key() + "/ipc/__test_queue_dialog HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(h.port()) +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// Bodies that were announced and never sent hold no worker: a whole call behind more of them
// than there are workers is answered at once, not after their pace window (two minutes, longer
// than the client waits).
TEST(HeadlessPort, StalledBodiesHoldNoWorker) {
  HeadlessLimits limits;
  limits.body_window_ms = 120000;
  HeadlessHost& host = serving_host(limits);
  std::vector<int> stalled;
  for (int i = 0; i < 12; ++i) {
    stalled.push_back(connect_to(host.port()));
    send_text(stalled.back(), call_head(host, 100));
  }
  for (int round = 0; round < 3; ++round) {
    const int fd = connect_to(host.port());
    send_text(fd, call_head(host, 2) + "{}");
    const std::string reply = read_to_end(fd);
    close(fd);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n{\"ok\":null}")) << reply;
  }
  for (int fd : stalled) close(fd);
}

struct SlowPeerCase {
  const char* name;
  bool whole_head;   // the head is sent whole at once; else only its first line
  const char* drip;  // then sent a byte at a time; empty: nothing more
};

class HeadlessSlowPeer : public ::testing::TestWithParam<SlowPeerCase> {};

// A head that is not complete within its time, and a body that falls behind its pace, end the
// connection without an answer, whether the peer stops or keeps dripping bytes.
TEST_P(HeadlessSlowPeer, IsCutWithoutAnswer) {
  HeadlessLimits limits;
  limits.head_ms = 600;
  limits.body_window_ms = 300;
  limits.body_window_bytes = 1000;
  HeadlessHost& host = serving_host(limits);
  const SlowPeerCase& c = GetParam();
  const std::string head = call_head(host, 100000);
  const int fd = connect_to(host.port());
  const auto got = feed_until_closed(fd, c.whole_head ? head : head.substr(0, head.find("\r\n") + 2), c.drip);
  close(fd);
  ASSERT_TRUE(got.has_value()) << "the port still waits for the request";
  EXPECT_EQ(*got, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessSlowPeer,
                         ::testing::Values(SlowPeerCase{"HalfAHead", false, ""},
                                           SlowPeerCase{"TrickledHead", false, "X-Slow: 1\r\n"},
                                           SlowPeerCase{"StalledBody", true, ""},
                                           SlowPeerCase{"DrippedBody", true, " "}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qm::test
