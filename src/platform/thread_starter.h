// Starting threads. The system may refuse one (a limit on the processes and
// threads of a user, no memory for its stack): whoever asks then goes on
// with fewer threads, or does the work itself, instead of the program
// ending on an exception nobody catches.
#pragma once

#include <functional>
#include <thread>

#include "platform/status.h"

namespace ver4 {

class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  // Runs `work` on a new thread, which *thread then holds (joinable). When
  // the system gives none, the error says so and *thread is left as it was.
  // May be called from any thread.
  virtual Status Start(std::function<void()> work, std::thread* thread) = 0;
};

// The system's threads. It holds no state: one serves the whole program.
ThreadStarter* RealThreadStarter();

}  // namespace ver4
