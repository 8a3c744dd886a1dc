/*
 * Forks a process and carries its body's text back through a pipe: the constructor starts it, Wait
 * drains the pipe to its end before reaping, and the destructor kills and reaps a child still
 * held. A pid_ or fd_ of -1 means nothing is held, so after a move or a Wait the destructor has
 * nothing left to do.
 */
#include "testing/child_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ver4::test {

namespace {

// Writes all of `text` to `fd`; false when the pipe refused it.
bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // A pipe may take only part of the text in one write, so the next one starts at done.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Child::Child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    ::_exit(WriteAll(fds[1], body()) ? 0 : 4);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  // The parent's write end is closed by now; were it still open, read in Wait would never see the
  // end of the pipe.
  fd_ = fds[0];
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), fd_(other.fd_) {
  other.pid_ = -1;
  other.fd_ = -1;
}

Child::~Child() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // A signal can interrupt the wait, and giving up then would leave a zombie.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

ChildEnd Child::Wait(std::chrono::milliseconds deadline) {
  ChildEnd end;
  if (pid_ <= 0) return end;
  end.started = true;
  const bool bounded = deadline != std::chrono::milliseconds::max();
  const auto until = bounded ? std::chrono::steady_clock::now() + deadline
                             : std::chrono::steady_clock::time_point::max();
  for (;;) {
    int timeout = -1;
    if (bounded) {
      // Worked out anew each round, so text trickling in does not extend the deadline: 20 ms into
      // a deadline of 50, poll waits 30 at most.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        end.hung = true;
        break;
      }
      timeout = static_cast<int>(left.count());
    }
    struct pollfd p = {fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      end.hung = true;
      break;
    }
    char buf[4096];
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its end: it is done
    end.out.append(buf, static_cast<size_t>(got));
  }
  ::close(fd_);
  fd_ = -1;
  // Must come before waitpid, which would otherwise block on the child that hangs.
  if (end.hung) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

ChildEnd RunInChild(const std::function<std::string()>& body) { return Child(body).Wait(); }

}  // namespace ver4::test
