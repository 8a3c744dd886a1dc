#include <windows.h>

#include <atomic>

#include "platform/console_output.h"
#include "platform/file_system_win32.h"
#include "platform/stop_signals.h"

namespace ver4 {

struct StopSignals::Impl {
  std::function<void(StopSignal, int)> on_signal;
  std::atomic<int> count{0};
  bool installed = false;
  Status status;
};

namespace {

// The object the console's handler reports to. The handler is called on a
// thread the system makes, with no way to pass it a context, so this one
// value is the exception to keeping all state in objects.
std::atomic<StopSignals::Impl*> active{nullptr};
// Handlers running now; the destructor waits for them to leave.
std::atomic<int> in_handler{0};

BOOL WINAPI OnConsoleControl(DWORD type) {
  ++in_handler;
  StopSignals::Impl* impl = active.load();
  if (impl == nullptr) {
    --in_handler;
    return FALSE;  // the next handler (the default one ends the process)
  }
  const StopSignal s = type == CTRL_C_EVENT ? StopSignal::kInterrupt : StopSignal::kTerminate;
  impl->on_signal(s, ++impl->count);
  --in_handler;
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this returns: let the run finish the data set
    // in hand and exit by itself, until the system's time is up.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

int ExitStatusFor(StopSignal s) { return s == StopSignal::kInterrupt ? 130 : 143; }

// The console calls the handler on a thread it makes itself: none is asked
// of `threads`.
StopSignals::StopSignals(std::function<void(StopSignal, int)> on_signal, ThreadStarter*)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_signal = std::move(on_signal);
  active.store(impl_.get());
  impl_->installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
  if (!impl_->installed) impl_->status = Win32Error("", ::GetLastError());
}

StopSignals::~StopSignals() {
  if (impl_->installed) ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  active.store(nullptr);
  while (in_handler.load() > 0) ::Sleep(1);
}

const Status& StopSignals::status() const { return impl_->status; }

void WriteToStderrNow(const std::string& utf8) {
  HandleStreamBuf err(::GetStdHandle(STD_ERROR_HANDLE));
  err.sputn(utf8.data(), static_cast<std::streamsize>(utf8.size()));
}

void WriteToStdoutNow(const std::string& utf8) {
  HandleStreamBuf out(::GetStdHandle(STD_OUTPUT_HANDLE));
  out.sputn(utf8.data(), static_cast<std::streamsize>(utf8.size()));
}

}  // namespace ver4
