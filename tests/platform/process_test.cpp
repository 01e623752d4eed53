// Child processes: argument vectors passed untouched, lower priority, nothing of ours inherited.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

// Empty lines are kept, but the newline that ends the text adds no extra entry.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Process, ArgumentsReachTheChildExactlyAsGiven) {
  const std::vector<std::string> args = {"a b", "'q'", "$(echo x)", "*", "", ";rm -rf /", "ü"};
  // printf repeats its format until the arguments run out, so each one comes back on its own line
  // and the empty one as an empty line.
  std::vector<std::string> all = {"%s\n"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = run_child("printf", all);  // found on PATH
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(lines_of(r->out), args);
}

TEST(Process, ChildRunsNicerWithNullInputAndNoDescriptorOfOurs) {
  // A descriptor of ours without close-on-exec, as a library might leave one.
  const int leaked = open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the child's own standard streams, so a lower number here would prove
  // nothing.
  ASSERT_GE(leaked, 3);
  auto listing = run_child("/bin/sh", {"-c", "ls /proc/$$/fd"});
  close(leaked);
  ASSERT_TRUE(listing);
  const auto fds = lines_of(listing->out);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(leaked)), 0) << listing->out;
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "0"), 1) << listing->out;

  // getpriority may return -1 as a real value, so only errno, cleared beforehand, tells a failure
  // apart.
  errno = 0;
  const int ours = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  auto c = Child::spawn("/bin/sleep", {"30"}, false);
  ASSERT_TRUE(c);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(c->pid()) + "/fd/0"), "/dev/null");
  // 19 is the weakest priority Linux has: from 0 the child gets 10, from 12 it gets 19 and not 22.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(c->pid())), std::min(ours + 10, 19));
  // Our own priority is untouched.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), ours);
  c->kill();
  (void)c->wait();
}

TEST(Process, BothStreamsAreCapturedWhole) {
  // More than a pipe holds on each stream: reading one while the other fills must not stall.
  auto r = run_child("/bin/sh", {"-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; echo end >&2"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 200000u);
  EXPECT_EQ(r->err.size(), 300004u);
}

TEST(Process, StartFailuresGiveTheirErrno) {
  auto missing = run_child("/nonexistent/ffmpeg", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(Child::spawn("no-such-program-here", {}, true).error(), ENOENT);
  // mkstemp creates the file without any execute permission, which is what makes starting it fail
  // with EACCES.
  char plain[] = "/tmp/qm-plain-XXXXXX";
  const int fd = mkstemp(plain);
  ASSERT_GE(fd, 0);
  close(fd);
  auto not_exec = run_child(plain, {});
  unlink(plain);
  ASSERT_FALSE(not_exec);
  EXPECT_EQ(not_exec.error(), EACCES);
}

TEST(Process, RunningChildIsPipedWatchedAndKilled) {
  // exec puts sleep in the shell's place, so the kill hits the process that holds the pipe. A
  // separate sleep would keep the pipe open, and the last read would block.
  auto c = Child::spawn("/bin/sh", {"-c", "echo started; exec sleep 30"}, true);
  ASSERT_TRUE(c);
  const int fd = c->take_stdout();
  ASSERT_GE(fd, 0);
  char buf[16] = {};
  ASSERT_EQ(read(fd, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "started\n");
  auto st = c->wait_for(0);
  // The outer value says the check itself worked; the empty inner one says the child has not
  // ended.
  ASSERT_TRUE(st);
  EXPECT_FALSE(*st);
  c->kill();
  EXPECT_EQ(c->wait(), kKilledExit);
  c->kill();  // already ended: nothing happens
  EXPECT_EQ(read(fd, buf, sizeof buf), 0);
  close(fd);

  auto quick = Child::spawn("/bin/sh", {"-c", "exit 3"}, false);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->take_stdout(), -1);
  std::optional<int> code;
  // A failed check is folded into "not ended yet", so the loop goes on until there is an exit code
  // or wait_until gives up.
  ASSERT_TRUE(test::wait_until([&] { return (code = quick->wait_for(200).value_or(std::nullopt)).has_value(); }));
  EXPECT_EQ(*code, 3);
}

}  // namespace
}  // namespace qm
