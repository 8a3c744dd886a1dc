/*
 * Turns the exceptions of std::thread's constructor into a Status, so callers can handle a refused
 * thread as an ordinary result.
 */
#include "platform/thread_starter.h"

#include <new>
#include <system_error>
#include <utility>

#include "platform/system_error.h"

namespace ver4 {

namespace {

class SystemThreadStarter : public ThreadStarter {
 public:
  Status Start(std::function<void()> work, std::thread* thread) override {
    // The assignment runs only after construction succeeds, which leaves *thread untouched on a
    // throw. *thread must not be joinable on entry: assigning over a running thread calls
    // std::terminate.
    try {
      *thread = std::thread(std::move(work));
      return Status::Ok();
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::resource_unavailable_try_again ||
          e.code() == std::errc::not_enough_memory) {
        return SystemErrorStatus("", SystemError::kNoMoreThreads);
      }
      return UnknownSystemError("", e.code().message());
    } catch (const std::bad_alloc&) {
      return SystemErrorStatus("", SystemError::kNoMoreThreads);
    }
  }
};

}  // namespace

ThreadStarter* RealThreadStarter() {
  static SystemThreadStarter starter;
  return &starter;
}

}  // namespace ver4
