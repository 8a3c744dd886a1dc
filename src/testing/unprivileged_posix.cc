/*
 * Runs a test body in a child stripped of root, turning the child's failures into marker strings.
 */
#include "testing/unprivileged_posix.h"

#include <grp.h>
#include <unistd.h>

#include "testing/child_posix.h"

namespace ver4::test {

bool BecomeUser(unsigned id) {
  // The user changes last: after setuid gives up root, setgroups and setgid would be refused.
  return ::setgroups(0, nullptr) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0;
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  const ChildEnd end = RunInChild([&body] {
    if (!BecomeUser(kNobodyId)) ::_exit(3);
    return body();
  });
  if (!end.started) return "<no child process>";
  if (end.status < 0) return "<the child process was killed>";
  if (end.status == 3) return "<could not become nobody>";
  if (end.status != 0) return "<the child process failed>";
  return end.out;
}

// Multiplying copies the last octal digit into all three: 0604 gives 4 * 0111 = 0444.
unsigned ForeignMode(unsigned mode) { return ::geteuid() == 0 ? mode : (mode & 07) * 0111; }

}  // namespace ver4::test
