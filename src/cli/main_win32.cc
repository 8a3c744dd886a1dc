// The command line on Windows: arguments arrive as UTF-16 and become the
// UTF-8 texts the rest of the program works with; output goes to the
// console as UTF-16, or in the console's code page when it is redirected.
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/console_output.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"

int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(ver4::Utf8FromWide(wargv[i]));
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  int status;
  {
    ver4::HandleStreamBuf out_buf(::GetStdHandle(STD_OUTPUT_HANDLE));
    ver4::HandleStreamBuf err_buf(::GetStdHandle(STD_ERROR_HANDLE));
    std::ostream out(&out_buf);
    std::ostream err(&err_buf);
    err.setf(std::ios::unitbuf);  // progress and errors show at once, as on std::cerr
    status = ver4::RunCli(argc, argv.data(), ver4::RealFileSystem(), out, err,
                          ver4::StderrIsTerminal(), /*stop_signals=*/true);
    out.flush();
    err.flush();
  }
  return status;
}
