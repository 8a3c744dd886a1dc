/*
 * Runs the command line on the real file system and the standard streams.
 */
#include <iostream>

#include "cli/cli.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  return ver4::RunCli(argc, argv, ver4::RealFileSystem(), std::cout, std::cerr,
                      ver4::StderrIsTerminal(), /*stop_signals=*/true);
}
