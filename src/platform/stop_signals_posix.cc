#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/posix_error.h"
#include "platform/stop_signals.h"

namespace ver4 {

namespace {

// The write end of the pipe, for the handler. A signal handler can reach
// nothing but static storage, so this one value is the exception to keeping
// all state in objects; -1 while no StopSignals exists.
std::atomic<int> signal_pipe{-1};

constexpr char kInterruptByte = 'i';
constexpr char kTerminateByte = 't';
constexpr char kQuitByte = 'q';  // the destructor ends the watching thread

extern "C" void OnStopSignal(int sig) {
  // write() is async-signal-safe; errno is kept for the code interrupted.
  const int saved = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const char b = sig == SIGINT ? kInterruptByte : kTerminateByte;
    ssize_t r = ::write(fd, &b, 1);
    (void)r;  // a full pipe already holds enough signals
  }
  errno = saved;
}

}  // namespace

int ExitStatusFor(StopSignal s) { return 128 + (s == StopSignal::kInterrupt ? SIGINT : SIGTERM); }

struct StopSignals::Impl {
  int read_fd = -1;
  int write_fd = -1;
  bool installed = false;
  Status status;
  struct sigaction old_int {};
  struct sigaction old_term {};
  std::thread watcher;
};

StopSignals::StopSignals(std::function<void(StopSignal, int)> on_signal, ThreadStarter* threads)
    : impl_(std::make_unique<Impl>()) {
  int fds[2];
  if (::pipe(fds) != 0) {
    impl_->status = PosixError("", errno);
    return;
  }
  impl_->read_fd = fds[0];
  impl_->write_fd = fds[1];
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The handler must never wait on a full pipe.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);

  // Without the thread nobody would read the pipe: the handlers would
  // swallow every signal, and Ctrl-C would no longer stop the program at
  // all. They are not installed then.
  impl_->status = threads->Start(
      [fd = fds[0], on_signal = std::move(on_signal)] {
        int count = 0;
        for (;;) {
          char b;
          ssize_t got = ::read(fd, &b, 1);
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0 || b == kQuitByte) return;
          on_signal(b == kInterruptByte ? StopSignal::kInterrupt : StopSignal::kTerminate, ++count);
        }
      },
      &impl_->watcher);
  if (!impl_->status.ok()) return;

  signal_pipe.store(fds[1]);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Calls of the converting thread go on when a signal lands in them.
  sa.sa_flags = SA_RESTART;
  impl_->installed = ::sigaction(SIGINT, &sa, &impl_->old_int) == 0 &&
                     ::sigaction(SIGTERM, &sa, &impl_->old_term) == 0;
  if (!impl_->installed) impl_->status = PosixError("", errno);
}

StopSignals::~StopSignals() {
  if (impl_->installed) {
    ::sigaction(SIGINT, &impl_->old_int, nullptr);
    ::sigaction(SIGTERM, &impl_->old_term, nullptr);
  }
  signal_pipe.store(-1);
  if (impl_->watcher.joinable()) {
    const char q = kQuitByte;
    while (::write(impl_->write_fd, &q, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
    }
    impl_->watcher.join();
  }
  if (impl_->read_fd >= 0) ::close(impl_->read_fd);
  if (impl_->write_fd >= 0) ::close(impl_->write_fd);
}

const Status& StopSignals::status() const { return impl_->status; }

namespace {

void WriteNow(int fd, const std::string& utf8) {
  const char* p = utf8.data();
  size_t left = utf8.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

}  // namespace

void WriteToStderrNow(const std::string& utf8) { WriteNow(STDERR_FILENO, utf8); }

void WriteToStdoutNow(const std::string& utf8) { WriteNow(STDOUT_FILENO, utf8); }

}  // namespace ver4
