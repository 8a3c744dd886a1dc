// Another process that holds a lock file, as another run would, until it is
// killed.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/file_system.h"

namespace ver4::test {

class LockHolder {
 public:
  // Forks a child that takes the lock `path` of `kind` and holds it; the
  // parent learns through a pipe whether it got it.
  LockHolder(const std::string& path, LockFileKind kind);
  ~LockHolder() { Kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  pid_t pid() const { return pid_; }
  // Ends the child at once, as a killed run ends: nothing of its own runs.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

}  // namespace ver4::test
