// What the command line needs to know about its terminal.
#pragma once

namespace ver4 {

// True when standard error is a terminal (progress is drawn only there). On
// Windows, a console that acts on escape sequences, made to do so here.
bool StderrIsTerminal();

}  // namespace ver4
