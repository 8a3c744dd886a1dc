/*
 * Hands out system threads until a fixed number have started, then refuses.
 */
#include "testing/limited_thread_starter.h"

#include <utility>

#include "platform/system_error.h"

namespace ver4::test {

Status LimitedThreadStarter::Start(std::function<void()> work, std::thread* thread) {
  // Claims a place before checking, so two callers cannot both take the last one; a refused or
  // failed start gives its place back.
  if (started_.fetch_add(1) >= allowed_) {
    started_.fetch_sub(1);
    refused_.fetch_add(1);
    return SystemErrorStatus("", SystemError::kNoMoreThreads);
  }
  Status s = RealThreadStarter()->Start(std::move(work), thread);
  if (!s.ok()) started_.fetch_sub(1);
  return s;
}

}  // namespace ver4::test
