// Putting a run back: every data set of a kept run (RunRecordStore) is
// restored as it was before the run converted it, as far as nothing has
// changed it since, and the master lines the run inserted are taken out
// where no data set still holds their codes.
//
//   UndoReport r = UndoRun(fs, converter.record_dir(), "", converter.old_pat_dir(), {});
//   show r.text; exit UndoExitCode(r)
//
// What a record says is input found on a disk: every data set is reached
// through its folder as opened below the run's root (never through a link,
// never outside it), only the names of a data set's own folder are touched,
// and a record that does not decode is refused before anything is written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "convert/run_record.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace ver4 {

struct UndoOptions {
  // Lists what would be put back and what not, changing nothing.
  bool dry_run = false;
  // Before each data set: its number from 1, the number of data sets, and
  // its folder.
  std::function<void(size_t index, size_t total, const std::string& dir)> progress;
};

// What became of one data set of the run.
struct UndoDataSet {
  std::string dir;
  // Put back now (or, in a dry run, would be).
  bool put_back = false;
  // Put back by an earlier undo: nothing was done.
  bool already = false;
  Status reason;  // why it was left as it is, when neither
  std::vector<Warning> warnings;
};

// A master line the run inserted, and whether it was taken out.
struct UndoLine {
  std::string master;
  std::string code;  // as the master writes it
  std::string word;  // Shift-JIS, as the line holds it
  bool taken_out = false;
  std::string why;  // why it stays, when it does
};

struct UndoReport {
  // Nothing was done: no such run, its record refused, the masters' folder
  // held by another run.
  Status error;
  std::string run_id;
  bool dry_run = false;
  std::vector<UndoDataSet> data_sets;
  std::vector<UndoLine> lines;
  std::vector<Warning> warnings;
  size_t put_back = 0;
  size_t already = 0;
  size_t left = 0;
  std::string text;  // the one-line result for the user
};

// Puts back run `run_id` ("" for the newest kept run) from the store in
// `record_dir`, taking the masters' folder `old_pat_dir` (the start-up's)
// as a run takes it. A killed undo is finished by running it again; an
// undo of a run already put back changes nothing.
UndoReport UndoRun(FileSystem* fs, const std::string& record_dir, std::string run_id,
                   const std::string& old_pat_dir, const UndoOptions& options);

// 0 every data set put back (or already), 1 some left as they are, 2 not
// started.
int UndoExitCode(const UndoReport& report);

// A kept run, for the list of runs.
struct KeptRun {
  std::string id;
  RunHeader header;
  size_t data_sets = 0;
  size_t undone = 0;
  Status problem;  // the record cannot be read: it cannot be undone
  bool can_undo() const { return problem.ok() && undone < data_sets; }
};

// The kept runs of the store in `record_dir`, newest first.
Status ListKeptRuns(FileSystem* fs, const std::string& record_dir, std::vector<KeptRun>* runs);

}  // namespace ver4
