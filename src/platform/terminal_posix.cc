/*
 * Treats standard error as a terminal only when isatty says so.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace ver4 {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace ver4
