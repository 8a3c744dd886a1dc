// Runs a built program of this project, for the tests that check it from
// the outside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ver4::test {

// Runs `program` with `args` (UTF-8 texts, passed as they are, no shell in
// between) in the working directory `dir`, its standard output and error
// written to the files `out_path` and `err_path`. Returns its exit status,
// or -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::string& out_path, const std::string& err_path);

// `out`, a command line's output, with the time the run took taken out of
// its result line ("、12.3 秒" at the end of a line), and the run's id
// before it ("、実行 ID 20270102-091500-3f0a"), so that the output of two
// runs can be compared.
std::string WithoutElapsedTime(std::string_view out);

// The run's result as the command line's last line states it, without the
// counts and the time that follow it: `mark` is "　見つかったデータ " as the
// output spells it (its code page, on Windows).
std::string RunResult(std::string_view out, std::string_view mark = "　見つかったデータ ");

}  // namespace ver4::test
