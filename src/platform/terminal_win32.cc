#include <windows.h>

#include "platform/terminal.h"

namespace ver4 {

// A console handle has a console mode; a file or a pipe does not.
bool StderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace ver4
