/*
 * Forks a child that tries the lock, reports one byte through a pipe and then sleeps until Kill
 * ends and reaps it.
 */
#include "testing/lock_holder_posix.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace ver4::test {

LockHolder::LockHolder(const std::string& path, LockFileKind kind) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    std::unique_ptr<FileLock> lock;
    char got = RealFileSystem()->TryLock(path, kind, &lock).ok() ? 'y' : 'n';
    (void)!::write(fds[1], &got, 1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  // A child that dies before writing closes the pipe, so the read returns 0 and locked_ stays
  // false.
  char got = 'n';
  locked_ = pid_ > 0 && ::read(fds[0], &got, 1) == 1 && got == 'y';
  ::close(fds[0]);
}

void LockHolder::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Makes a second Kill, such as the destructor's, do nothing.
  pid_ = -1;
}

}  // namespace ver4::test
