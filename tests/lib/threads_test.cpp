// Starting threads: the name the system shows, joining and detaching, and what a thread that
// cannot start does to its caller.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include "lib/threads.h"

namespace qm {
namespace {

// No system gives a thread a stack this large.
constexpr size_t kImpossibleStack = size_t{1} << 60;

std::string current_thread_name() {
  char name[32] = {};
  EXPECT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
  return name;
}

TEST(Threads, StartedThreadCarriesItsNameAndIsJoinedAtScopeEnd) {
  struct Case {
    const char* name;
    const char* shown;
  };
  for (const Case& c : {Case{"boot watchdog", "boot watchdog"}, Case{"transcode progress", "transcode progr"}}) {
    std::string seen;
    bool ran_on_other = false;
    {
      Thread t = start_thread(c.name, [&] {
        seen = current_thread_name();
        ran_on_other = true;
      });
      EXPECT_TRUE(t.joinable());
      EXPECT_FALSE(t.is_current());
    }  // joined here: what the body wrote is there to read
    EXPECT_TRUE(ran_on_other);
    EXPECT_EQ(seen, c.shown);
  }
}

TEST(Threads, MovedAssignedAndDetachedThreadsEachRunOnce) {
  std::atomic<int> runs{0};
  Thread a = start_thread("first", [&] { ++runs; });
  Thread b = std::move(a);
  EXPECT_FALSE(a.joinable());
  b = start_thread("second", [&] { ++runs; });  // joins the first before taking the second
  EXPECT_GE(runs.load(), 1);
  b.join();
  EXPECT_FALSE(b.joinable());
  EXPECT_EQ(runs.load(), 2);

  std::promise<void> ended;
  auto ended_future = ended.get_future();
  Thread detached = start_thread("detached", [&ended] { ended.set_value(); });
  detached.detach();
  EXPECT_FALSE(detached.joinable());
  EXPECT_EQ(ended_future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(Threads, AThreadTheCallerCanDoWithoutReportsAndDropsItsBody) {
  auto kept = std::make_shared<int>(0);
  std::weak_ptr<int> watch = kept;
  auto started = try_start_thread("oversized", [kept = std::move(kept)] { ++*kept; }, kImpossibleStack);
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("unable to start the oversized thread: ")) << started.error();
  EXPECT_TRUE(watch.expired()) << "the body outlived the failed start";
}

TEST(ThreadsDeathTest, AThreadTheProgramNeedsEndsItWithOneLine) {
  EXPECT_DEATH(start_thread("oversized", [] {}, kImpossibleStack), "fatal: unable to start the oversized thread: ");
}

}  // namespace
}  // namespace qm
