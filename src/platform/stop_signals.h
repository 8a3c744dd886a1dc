// Ctrl-C and requests to end the program, for the command line: caught so
// that a run can stop between data sets instead of being killed in the
// middle of one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/status.h"
#include "platform/thread_starter.h"

namespace ver4 {

enum class StopSignal {
  kInterrupt,  // Ctrl-C (SIGINT)
  kTerminate,  // SIGTERM; on Windows Ctrl-Break, the console closing, log-off
};

// The exit status of a program stopped by `s`, as shells give it for a
// program the signal ended: 130 for Ctrl-C, 143 for SIGTERM.
int ExitStatusFor(StopSignal s);

// From its construction until its destruction, Ctrl-C and termination
// requests no longer end the program: each one calls `on_signal` with its
// kind and how many have come so far (1 for the first), on a thread of the
// object's own, never inside a signal handler. The handler itself only
// writes one byte to a pipe (POSIX), so it neither allocates nor locks.
// On Windows a closing console ends the process a few seconds after
// `on_signal` was called, whatever it does. At most one exists at a time.
// The thread comes from `threads` (POSIX; on Windows the system calls the
// handler on a thread of its own). REQUIRES: threads outlives this object.
class StopSignals {
 public:
  explicit StopSignals(std::function<void(StopSignal, int count)> on_signal,
                       ThreadStarter* threads = RealThreadStarter());
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Ok when the signals are caught. Otherwise why not (no thread to watch
  // for them, no pipe, handlers that could not be installed): the program
  // then stops at them as it always would.
  const Status& status() const;
  bool ok() const { return status().ok(); }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Writes `utf8` to standard error in one go, bypassing every stream: for a
// thread that must say something while another may be in the middle of
// writing to the streams.
void WriteToStderrNow(const std::string& utf8);
// The same for standard output: the result line of a program that ends at
// once, while the streams may hold what another thread was writing.
void WriteToStdoutNow(const std::string& utf8);

}  // namespace ver4
