// The record of a run that converts: for each data set it converted, what
// is needed to put that data set back as it was (the files its commit
// removed or replaced, with their bytes, names and times; the outputs it
// wrote, so that a later change is noticed; the master lines it inserted
// and the registration codes it holds). The records of a run live in one
// folder with the records of the other kept runs (RunRecordStore): a file
// for the run, written whole, and a file of its data sets' records, each
// appended and flushed with its data set's commit, so that it is on the
// disk before that commit removes anything. A run killed while it appends
// leaves its last record cut short; that data set's commit never began.
//
// A record is text, one item a line, every name and byte string in
// hexadecimal, ended by a line that counts the items and holds a checksum
// of everything before it (as the commit note is): a record cut short,
// changed in any byte, or of another version does not decode. What it
// says is still input found on a disk: the undo checks every path it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "masters/master_format.h"
#include "platform/file_system.h"
#include "platform/pending_file.h"

namespace ver4 {

// A file that a data set's commit removed or replaced, as it stood just
// before.
struct SavedFile {
  std::string name;  // in the data set's folder, exact letter case
  int64_t mtime_ns = 0;
  std::string bytes;
};

// An output the commit moved into place, as it wrote it. Its size and hash
// are what tell an undo that the user changed it since: a time would say
// no more, and asking for it cost a call per output. (The record keeps a
// place for one, written 0 and not read, so that records read both ways.)
struct WrittenFile {
  std::string name;
  uint64_t size = 0;
  uint64_t hash = 0;  // ContentHash of its bytes
};

// A line the run inserted into a master for the data set.
struct InsertedLine {
  std::string master;  // the master's path as it was found
  MasterKind kind = MasterKind::kMajiri;
  long long code = 0;
  std::string line;  // the bytes written, CR LF included
  // The master's last line had no line end, and the insertion gave it one.
  bool line_end_added = false;
};

// A registration code that a data set's outputs hold, found or inserted.
struct HeldCode {
  MasterKind kind = MasterKind::kMajiri;
  long long code = 0;
  bool operator==(const HeldCode&) const = default;
};

struct DataSetRecord {
  uint32_t index = 0;  // the data set's number in its run
  std::string dir;     // the data set's folder, as an absolute path
  std::vector<WrittenFile> written;
  std::vector<SavedFile> saved;
  std::vector<InsertedLine> lines;
  std::vector<HeldCode> codes;
};

struct RunHeader {
  std::string id;
  std::string started;      // LocalTimeText
  std::string root;         // the folder the run was given
  std::string masters_dir;  // the masters' folder, as an absolute path
  // Set when the run ended: the records it appended, every one whole.
  bool ended = false;
  uint64_t records = 0;
};

// The longest record that is read.
inline constexpr size_t kMaxRunRecordBytes = size_t{256} << 20;

std::string EncodeRunHeader(const RunHeader& header);
bool DecodeRunHeader(std::string_view text, RunHeader* header);
std::string EncodeDataSetRecord(const DataSetRecord& record);
// False unless `text` is a whole record of this version whose every file
// name is a plain name (no separator, no parent).
bool DecodeDataSetRecord(std::string_view text, DataSetRecord* record);

// What a data set's commit tells its record before it removes anything
// (DataSet::set_record). Prepare writes the record beside the commit's
// own files, which are flushed together; Publish puts it in place and
// makes it durable, before the commit's first removal.
class CommitRecord {
 public:
  virtual ~CommitRecord() = default;
  // `folder` is the data set's own file system (the folder as opened),
  // `dir` its folder; `doomed` the names in it that the commit may remove
  // or replace (each is saved if it is a regular file when asked); `known`
  // those among them whose bytes and time are known already, as the commit
  // removes them only while they stand so (saved as given, not read);
  // `outputs` the outputs by final name with their pending files, every
  // byte written. The file the record was appended to joins *flush, to be
  // flushed with the commit's own files.
  virtual Status Prepare(FileSystem* folder, const std::string& dir,
                         const std::vector<std::string>& doomed, std::vector<SavedFile> known,
                         const std::vector<std::pair<std::string, const PendingFile*>>& outputs,
                         std::vector<WritableFile*>* flush) = 0;
  // After the flush, before anything is removed.
  virtual Status Publish() = 0;
  // After the deletions: the saved files the commit did not delete after
  // all, since they had changed after they were read (or gone). The record
  // is told so that an undo leaves the newer file where it stands, and
  // puts the rest of the data set back, rather than taking its name for
  // one made after the run. Best effort: a record that still names them
  // only makes an undo leave the data set as it is.
  virtual void Left(const std::vector<std::string>& names) { (void)names; }
};

// A CommitRecord that fails every commit with `why`: for a run whose
// record could not be begun.
std::unique_ptr<CommitRecord> RefusedRecord(Status why);

// The folder of kept runs: StateDirectory()/runs beside the run log.
class RunRecordStore {
 public:
  static constexpr size_t kKeptRuns = 20;
  static constexpr char kFolderName[] = "runs";

  // REQUIRES: fs outlives this object.
  RunRecordStore(FileSystem* fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}
  // The store of the run log at `log_path`: a folder beside it.
  static std::string DirBesideLog(const std::string& log_path);

  const std::string& dir() const { return dir_; }
  FileSystem* fs() const { return fs_; }

  // Starts the record of a new run: makes the folder, writes the run's
  // file and an empty file of records (durably) under a new id. The
  // records' file stays open for Recorder.
  Status BeginRun(const std::string& root, const std::string& masters_dir, std::string* id);
  // Closes the records' file of the run begun here. A run that appended
  // records is kept (*kept): it is written down that it ended and how many
  // records it appended, so that a records' file cut short later is told
  // from one a kill left, and the records of the runs past the newest
  // kKeptRuns are removed, each removed id named in *removed. A run that
  // appended none leaves nothing (*kept false).
  Status EndRun(bool* kept, std::vector<std::string>* removed);

  // The ids of the kept runs, newest first.
  Status ListRuns(std::vector<std::string>* ids);
  Status ReadHeader(const std::string& id, RunHeader* header);
  // The data set records of run `id` (whose header is `header`) in the
  // order they were appended; where a data set's record was appended again
  // (CommitRecord::Left), the later one in the earlier one's place. A
  // record that does not decode is an error
  // naming the file, but for the last one of a run that never ended, cut
  // short by a kill (*cut_short true): its data set was never touched.
  Status ReadRecords(const RunHeader& header, std::vector<DataSetRecord>* out,
                     bool* cut_short = nullptr);

  std::string HeaderPath(const std::string& id) const;
  std::string RecordsPath(const std::string& id) const;
  // The undo's own note of run `id`: which data sets it has begun and ended.
  std::string UndoNotePath(const std::string& id) const;

  // A CommitRecord that appends data set `index` of the run begun here,
  // with the master lines and codes given. Records are appended one at a
  // time (the commits of a run follow one another). REQUIRES: the store
  // outlives it; BeginRun succeeded.
  std::unique_ptr<CommitRecord> Recorder(uint32_t index, std::string dir,
                                         std::vector<InsertedLine> lines,
                                         std::vector<HeldCode> codes);

  // Removes the records of the runs past the newest kKeptRuns.
  Status RemoveOldRuns(std::vector<std::string>* removed);

  // Appends one record to the run's file, which *file is then (for its
  // flush). After a failed append the file may end in a piece of a record:
  // nothing more is appended to it. For the recorders.
  Status Append(const std::string& bytes, WritableFile** file);

 private:
  FileSystem* fs_;
  std::string dir_;
  // The run begun here.
  RunHeader header_;
  std::unique_ptr<WritableFile> records_;
  Status broken_;
};

// True for an id RunRecordStore gives ("20270102-091500-3f0a"): only such
// names are read or removed from the store.
bool IsRunId(std::string_view id);

}  // namespace ver4
