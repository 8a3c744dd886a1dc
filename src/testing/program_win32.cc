/*
 * Runs a program with CreateProcessW, which takes one command line instead of a list, so the
 * arguments are quoted and joined such that the child splits them back into the same texts. Its
 * output goes to two files whose handles it inherits, and the call waits until it ends.
 */
#include <windows.h>

#include "platform/wide_text.h"
#include "testing/program.h"

namespace ver4::test {

namespace {

// One argument quoted the way CommandLineToArgvW and the C runtime read
// it back: backslashes are literal except before a quote.
void AppendQuoted(const std::wstring& arg, std::wstring* line) {
  // Quoted even when not needed, so that empty arguments and those with spaces stay whole.
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Each backslash before a quote is doubled and one more escapes the quote itself: 1 becomes 3,
    // and 0 becomes 1.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  // The closing quote follows, so a trailing run is doubled to keep it from being escaped: one
  // backslash at the end becomes two.
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

HANDLE CreateOutput(const std::string& path) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};  // inherited by the child
  return ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::string& out_path, const std::string& err_path) {
  std::wstring line;
  AppendQuoted(WideFromUtf8(program), &line);
  for (const std::string& a : args) {
    line.push_back(L' ');
    AppendQuoted(WideFromUtf8(a), &line);
  }
  HANDLE out = CreateOutput(out_path);
  HANDLE err = CreateOutput(err_path);
  // Stays -1 unless both files open, the process starts and its exit code can be read.
  int result = -1;
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    std::wstring wdir = WideFromUtf8(dir);
    // CreateProcessW may write to the command line, hence line.data(). The TRUE lets the child
    // inherit the output handles; without it the redirection would fail.
    if (::CreateProcessW(WideFromUtf8(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                         nullptr, wdir.c_str(), &si, &pi)) {
      ::WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 0;
      if (::GetExitCodeProcess(pi.hProcess, &code)) result = static_cast<int>(code);
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  return result;
}

}  // namespace ver4::test
