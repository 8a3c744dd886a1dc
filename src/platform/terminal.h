// What the command line needs to know about its terminal.
#pragma once

namespace ver4 {

// True when standard error is a terminal (progress is drawn only there).
bool StderrIsTerminal();

}  // namespace ver4
