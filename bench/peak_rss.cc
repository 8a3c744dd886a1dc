// The peak memory of a program, for scripts/bench (Linux).
//
//   peak_rss OUT PROGRAM [ARGUMENTS...]
//
// Runs the program and writes to the file OUT the largest resident set it
// had, in KiB, read from /proc/PID/smaps_rollup every 5 ms while it runs.
// The program keeps the standard streams. The kernel's own
// figure (getrusage's ru_maxrss, which /usr/bin/time prints) comes from
// counters kept per CPU and summed only now and then: on a machine of many
// cores it is off by hundreds of KiB from run to run, which is more than the
// difference the benchmark is after. smaps_rollup counts the pages that are
// mapped at that moment. A peak shorter than the interval can be missed;
// both sides of a ratio are measured the same way.
//
// The program's own exit status is not passed on: a run that fails is
// still measured. Exits 2 when the program cannot be started.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The Rss line of the rollup, in KiB; 0 once the process is gone.
long RssKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/smaps_rollup", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "Rss:", 4) == 0) {
      kib = std::strtol(line + 4, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss OUT PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const char* out_path = argv[1];
  char** program = argv + 2;
  // Closed by a successful exec; a failed one writes its errno first.
  int exec_failed[2];
  if (::pipe2(exec_failed, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    ::execvp(program[0], program);
    const int error = errno;
    (void)!::write(exec_failed[1], &error, sizeof error);
    std::_Exit(127);
  }
  ::close(exec_failed[1]);
  int error = 0;
  if (::read(exec_failed[0], &error, sizeof error) == sizeof error) {
    std::fprintf(stderr, "%s: %s\n", program[0], std::strerror(error));
    ::waitpid(pid, nullptr, 0);
    return 2;
  }
  ::close(exec_failed[0]);
  long peak = 0;
  for (;;) {
    int status;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      std::perror("waitpid");
      return 2;
    }
    const long now = RssKiB(pid);
    if (now > peak) peak = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FILE* out = std::fopen(out_path, "w");
  if (out == nullptr || std::fprintf(out, "%ld\n", peak) < 0 || std::fclose(out) != 0) {
    std::perror(out_path);
    return 2;
  }
  return 0;
}
