#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/system_error.h"
#include "testing/limited_thread_starter.h"

namespace ver4 {
namespace {

// The signals a StopSignals reported, waited for as they come from its
// thread.
class Seen {
 public:
  void Add(StopSignal s, int count) {
    std::lock_guard<std::mutex> l(mu_);
    seen_.emplace_back(s, count);
    cv_.notify_all();
  }
  std::vector<std::pair<StopSignal, int>> WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<StopSignal, int>> seen_;
};

// Each signal is reported, in order and counted, and none ends the process.
TEST(StopSignalsTest, ReportsEachSignalWithItsCount) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
  Seen seen;
  {
    StopSignals signals([&](StopSignal s, int count) { seen.Add(s, count); });
    ASSERT_TRUE(signals.ok());
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(seen.WaitFor(1).size(), 1u);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(seen.WaitFor(2), (std::vector<std::pair<StopSignal, int>>{
                                   {StopSignal::kInterrupt, 1}, {StopSignal::kTerminate, 2}}));
  }
  // Gone with the object: what was there before is back.
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
}

// Without the thread that reads them, caught signals would be swallowed and
// Ctrl-C would no longer stop the program at all: nothing is installed, and
// the object says why.
TEST(StopSignalsTest, WithoutItsThreadCatchesNothingAndSaysWhy) {
  struct sigaction before[2] = {};
  const int sigs[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(::sigaction(sigs[i], nullptr, &before[i]), 0);
  test::LimitedThreadStarter none(0);
  StopSignals signals([](StopSignal, int) { ADD_FAILURE() << "no signal was raised"; }, &none);
  EXPECT_FALSE(signals.ok());
  EXPECT_EQ(signals.status().reason(), SystemErrorReason(SystemError::kNoMoreThreads));
  EXPECT_EQ(none.refused(), 1);
  for (int i = 0; i < 2; ++i) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(sigs[i], nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before[i].sa_handler) << sigs[i];
  }
}

}  // namespace
}  // namespace ver4
