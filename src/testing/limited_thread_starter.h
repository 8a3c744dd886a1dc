// Threads for tests: a system that gives only so many, as one at its limit
// on processes and threads does.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/thread_starter.h"

namespace ver4::test {

// The first `allowed` starts get threads of the system; every later one is
// refused with the system's reason. Safe to call from several threads.
class LimitedThreadStarter : public ThreadStarter {
 public:
  explicit LimitedThreadStarter(int allowed) : allowed_(allowed) {}

  Status Start(std::function<void()> work, std::thread* thread) override;

  int started() const { return started_.load(); }
  int refused() const { return refused_.load(); }

 private:
  const int allowed_;
  std::atomic<int> started_{0};
  std::atomic<int> refused_{0};
};

}  // namespace ver4::test
