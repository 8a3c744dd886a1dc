// Runs a built program of this project, for the tests that check it from
// the outside.
#pragma once

#include <string>
#include <vector>

namespace ver4::test {

// Runs `program` with `args` (UTF-8 texts, passed as they are, no shell in
// between) in the working directory `dir`, its standard output and error
// written to the files `out_path` and `err_path`. Returns its exit status,
// or -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::string& out_path, const std::string& err_path);

}  // namespace ver4::test
