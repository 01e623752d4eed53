// Work on many threads whose results are still taken in order, and its two ways to stop.
#include "lib/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(OrderedWork, ResultsAreTakenInOrderWhateverFinishesFirst) {
  // Item 0 finishes last of all: nothing may be taken before it.
  constexpr size_t kItems = 40;
  std::mutex mu;
  std::condition_variable cv;
  size_t finished = 0;
  std::vector<size_t> taken;
  const auto outcome = run_in_order(
      kItems, 8,
      [&](size_t i) {
        std::unique_lock lock(mu);
        if (i == 0) {
          EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return finished == kItems - 1; }));
        } else {
          ++finished;
          cv.notify_all();
        }
        return i * 10;
      },
      [&](size_t i, size_t& r) {
        EXPECT_EQ(r, i * 10);
        taken.push_back(i);
        return true;
      });
  EXPECT_EQ(outcome, OrderedOutcome::Finished);
  ASSERT_EQ(taken.size(), kItems);
  for (size_t i = 0; i < kItems; ++i) EXPECT_EQ(taken[i], i);
}

TEST(OrderedWork, TakeCanStopTheRun) {
  std::vector<size_t> taken;
  const auto outcome = run_in_order(
      1000, 4, [](size_t i) { return i; },
      [&](size_t i, size_t&) {
        taken.push_back(i);
        return i < 2;
      });
  EXPECT_EQ(outcome, OrderedOutcome::Stopped);
  EXPECT_EQ(taken, (std::vector<size_t>{0, 1, 2}));
}

TEST(OrderedWork, TheCancelFlagIsSeenBeforeTheNextResultEvenWhileWaiting) {
  // Item 2 works until the cancel flag is set, which happens while item 1 is taken: the run
  // must not wait for item 2 to be taken, and nothing after item 1 is.
  std::atomic<bool> cancel{false};
  std::vector<size_t> taken;
  const auto outcome = run_in_order(
      10, 3,
      [&](size_t i) {
        if (i == 2) {
          const auto deadline = std::chrono::steady_clock::now() + 30s;
          while (!cancel.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        }
        return i;
      },
      [&](size_t i, size_t&) {
        taken.push_back(i);
        if (i == 1) cancel = true;
        return true;
      },
      &cancel);
  EXPECT_EQ(outcome, OrderedOutcome::Cancelled);
  EXPECT_EQ(taken, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace qm
