#include <windows.h>

#include "platform/terminal.h"

namespace ver4 {

// A console handle has a console mode; a file or a pipe does not. The
// progress line is drawn with escape sequences, which a console shows as
// text unless it is asked to act on them (Windows 10 and later can): a
// console that cannot is no terminal for drawing.
bool StderrIsTerminal() {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(h, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace ver4
