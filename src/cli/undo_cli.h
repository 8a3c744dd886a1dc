// The command line's undo (`ver4conv --undo [RUN]`) and list of kept runs
// (`ver4conv --runs`), over the converter's settings and record store.
#pragma once

#include <ostream>
#include <string>

#include "app/converter.h"

namespace ver4 {

// Puts back run `run_id` ("" the newest), or with `dry_run` lists what
// would be put back. Prints each data set, the master lines, and the
// result line last on `out`; reasons on `err`. Returns the exit status:
// 0 all put back, 1 some left as they are, 2 not started.
// REQUIRES: converter.StartUp() was true.
int UndoCommand(Converter& converter, const std::string& run_id, bool dry_run, bool quiet,
                std::ostream& out, std::ostream& err);

// Lists the kept runs, newest first: id, date and time, root, data sets
// recorded, and whether each can still be undone.
int RunsCommand(Converter& converter, FileSystem* fs, std::ostream& out, std::ostream& err);

}  // namespace ver4
