/*
 * Runs a program in a child process with its output sent to two files, and returns the status the
 * child ended with.
 */
#include <fcntl.h>
#include <unistd.h>

#include "testing/child_posix.h"
#include "testing/program.h"

namespace ver4::test {

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::string& out_path, const std::string& err_path) {
  // Borrows the texts of program and args, which must stay unchanged until the exec; execv needs
  // the closing null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const ChildEnd end = RunInChild([&]() -> std::string {
    // Opened before the chdir, so relative output paths are taken from the caller's directory.
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  });
  return end.status;
}

}  // namespace ver4::test
