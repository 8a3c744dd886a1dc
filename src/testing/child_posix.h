// Part of a test run in a child process of its own (POSIX only): what must
// run as another account, under a limit of its own, beside this process as
// another run would, or where ending the process is the point. The text the
// child's body returns comes back through a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace ver4::test {

// How a child ended and what it sent.
struct ChildEnd {
  bool started = false;  // false when no pipe or no process could be had
  bool hung = false;     // still running at the deadline, and killed
  // Its exit status; -1 when it did not exit by itself (a signal, the
  // deadline).
  int status = -1;
  std::string out;  // what its body returned
};

class Child {
 public:
  // Forks a child that runs `body`, sends back what it returns and exits
  // with 0 (4 when the text could not be sent). The body may end the child
  // with an exit status of its own (::_exit), as when it cannot set itself
  // up; it sends nothing then.
  explicit Child(const std::function<std::string()>& body);
  // A child not waited for is killed.
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads what the child sends until it ends, and reaps it. A child still
  // running after `deadline` is killed, so that a test that would hang
  // fails instead. Once only.
  ChildEnd Wait(std::chrono::milliseconds deadline = std::chrono::milliseconds::max());

 private:
  pid_t pid_ = -1;
  int fd_ = -1;  // the read end of the child's pipe
};

// Child(body).Wait(): how the child ended and what its body returned.
ChildEnd RunInChild(const std::function<std::string()>& body);

}  // namespace ver4::test
