// One data set directory under conversion. Inputs are found whatever their
// letter case; every output goes to a temporary file in the directory and
// is moved over its final name only when the whole data set has converted
// (Commit), N1A.txt last, because N1A.txt is what marks the directory as
// converted. Inputs that the conversion consumes, and the empty inputs, are
// deleted after that, from a note written before N1A.txt moves, so that a
// run stopped among the deletions is finished by the next one. A data set
// that fails is abandoned: no temporary file stays, every input stays, and
// the next run converts it again.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/commit_note.h"
#include "platform/commit_part.h"
#include "platform/file_system.h"
#include "platform/pending_file.h"
#include "records/line_writer.h"
#include "records/record_reader.h"

namespace ver4 {

class CommitRecord;
struct SavedFile;

// A pending output of a data set, written line by line.
class OutputFile {
 public:
  OutputFile(std::string name, std::unique_ptr<PendingFile> file)
      : name_(std::move(name)), file_(std::move(file)), writer_(file_.get()) {}

  LineWriter& out() { return writer_; }
  LineWriter& Put(std::string_view item) { return writer_.Put(item); }
  LineWriter& EndLine() { return writer_.EndLine(); }
  const std::string& name() const { return name_; }
  // Bytes written so far.
  uint64_t size() const;

 private:
  friend class DataSet;
  std::string name_;
  std::unique_ptr<PendingFile> file_;
  LineWriter writer_;
  bool discarded_ = false;
};

class DataSet {
 public:
  // Opens the directory `dir` (`DataSetDir`, without a trailing separator)
  // and lists it once. Temporary files left there by an interrupted run are
  // removed, and so is a commit note, unless it stands beside the N1A.txt
  // its commit moved into place (interrupted_commit()). While it is open
  // the data set holds a lock file of its own in the directory, which tells
  // other runs that it is being converted: a directory that another live
  // run holds is not touched, and Open returns Busy; one that another run
  // converted since the scan opens converted() with nothing to finish. An
  // input is a regular file of the
  // directory: one that stands there as a link, a FIFO or a device is
  // passed over as absent, never opened, with a warning naming it (see
  // warnings()).
  //
  // The directory is worked on through itself (FileSystem::OpenFolder):
  // below `root`, the folder the user named, no component of `dir` may be
  // a link, and every later call reaches the folder as opened here. A
  // folder swapped since the scan fails naming it.
  // With `scanned` (what GetFileInfo told of the folder when the scan
  // found it), a folder of another identity in its place fails the same
  // way.
  static Status Open(FileSystem* fs, const std::string& root, std::string dir,
                     std::unique_ptr<DataSet>* out, const FileInfo* scanned = nullptr);
  // Open with the folder that holds `dir` as the root: only `dir` itself
  // is held to be no link.
  static Status Open(FileSystem* fs, std::string dir, std::unique_ptr<DataSet>* out);
  ~DataSet();  // abandons what was not committed

  // The directory's file system: it takes the directory and its entries only.
  FileSystem* fs() const { return fs_; }
  const std::string& dir() const { return dir_; }
  // What the conversion of this data set has to tell without failing: the
  // data set's own, its steps' and its commit's warnings all gather here.
  std::vector<Warning>* warnings() { return &warnings_; }

  // True when an earlier run moved this data set's N1A.txt into place and
  // was stopped before it had deleted what its commit consumed.
  bool interrupted_commit() const { return interrupted_ != nullptr; }
  // Finishes that commit: deletes each file its note names that still
  // stands as noted (a regular file of the same size and modification
  // time; one changed since stays, with a warning), then the note. A file
  // that cannot be deleted stays with a warning, and so does the note, for
  // the next run to try again. False when nothing was left to delete: the
  // run that wrote the note did it all, and this one nothing (it may have
  // been that run's last moment, its lock already gone).
  // REQUIRES: interrupted_commit().
  bool FinishInterruptedCommit();
  // True when the directory holds an N1A.txt with content: converted.
  bool converted() const;

  // True when a file `name` (whatever its letter case) is in the directory.
  bool HasInput(std::string_view name) const { return FindEntry(name) != nullptr; }
  // Size of input `name`; 0 when it is absent. Where that takes opening it,
  // the open serves the read that follows (OpenIfPresent, CopyToOutput).
  uint64_t InputSize(std::string_view name);

  // Opens input `name` as the record input when the directory holds it with
  // at least one byte (*present is true). An empty one is gone at once for
  // every later lookup of this data set, and deleted from the disk with the
  // consumed inputs, after N1A.txt (so a data set that fails keeps it); an
  // absent one stays absent (*present is false). A file with content that
  // cannot be opened is an error, and is never deleted.
  Status OpenIfPresent(std::string_view name, RecordReader* in, bool* present);
  // The same, for an input read as text.
  Status OpenTextInput(std::string_view name, TextReader* in, bool* present);

  // Starts output `name` (the exact name it will have). Creating the same
  // name again replaces the earlier pending output. The pointer stays valid
  // until Commit or Abandon.
  Status CreateOutput(std::string_view name, OutputFile** out);
  // The pending output `name`, or nullptr.
  OutputFile* FindOutput(std::string_view name) const;
  // Drops a pending output; at commit the existing file of that name (and
  // its letter-case variants) is removed, as if it had been written empty
  // and deleted.
  void DiscardOutput(OutputFile* out);
  // DiscardOutput for an output that nothing went into and that was never
  // started: no file is made for it, and at commit the existing file of
  // that name goes all the same.
  void LeaveOutOutput(std::string_view name);
  // Copies input `from` byte for byte to the pending output `to`.
  Status CopyToOutput(std::string_view from, std::string_view to);
  // Input `name` is deleted once every output is in place.
  void ConsumeAtCommit(std::string_view name);
  // `part` (the masters the steps changed) is committed with the outputs
  // and moved before them; joining twice is joining once. REQUIRES: part
  // outlives the commit or abandonment of this data set.
  void JoinCommit(CommitPart* part);

  // The commit tells `record` what it writes and what it is about to
  // remove or replace, and has it on the disk before it removes anything:
  // a record that cannot be made fails the commit. Null (the default)
  // records nothing. REQUIRES: record outlives the commit.
  void set_record(CommitRecord* record) { record_ = record; }

  // A consumed input's bytes as the conversion read them (by its listed
  // name, with what its open told of it), for the commit's record, which
  // would otherwise open and read it again. Only what was read from the
  // first byte on without a gap is kept; one not read to its end, or past
  // the data set's share (kKeptReadBytes), is not whole, and the record
  // reads the file itself.
  struct KeptRead {
    std::string name;
    FileInfo info;
    std::string bytes;
    bool dropped = false;  // past the share, or read with a gap
    bool whole() const { return !dropped && bytes.size() == info.size; }
  };
  // The most bytes kept per data set: title files and X5's headers are
  // small, and memory stays flat however large one is.
  static constexpr size_t kKeptReadBytes = size_t{1} << 20;

  // Checks that nothing stands in the way of an output's name, writes the
  // joined parts' files and the note of what is to be deleted, flushes them
  // and every output together, moves the parts' files into place, then each
  // output over its final name, removing files whose names differ from it
  // only in letter case; the note and every other entry are made durable
  // before N1A.txt moves, N1A.txt's entry before the consumed and the empty
  // inputs are deleted (an empty input whose exact name an output takes is
  // replaced by it instead), and the deletions before the note is removed.
  // *written receives the names moved into place. On failure nothing more
  // is moved and no input is deleted. An input that cannot be deleted once
  // everything is in place does not undo the conversion: it is left where
  // it is, with a warning, and the next run tries again.
  Status Commit(std::vector<std::string>* written);
  // Drops every pending output; no temporary file remains.
  void Abandon();

 private:
  DataSet(std::unique_ptr<FileSystem> folder, std::string dir, std::vector<DirEntry> entries,
          std::unique_ptr<FileLock> lock);
  const DirEntry* FindEntry(std::string_view name) const;
  // FindEntry for an input about to be read: when no regular file has the
  // name but something else does, warns (once per name) that it is passed
  // over.
  const DirEntry* FindInput(std::string_view name);
  // The one decision on an input: absent, empty (deleted now) or present.
  // *file is set only when it is present.
  Status OpenPresentInput(std::string_view name, std::unique_ptr<ReadableFile>* file,
                          uint64_t* size, std::string* path);
  // Opens the listed input `listed_name` with no link followed, or hands
  // over the file InputSize opened for it.
  Status OpenListedInput(const std::string& listed_name, std::unique_ptr<ReadableFile>* file);
  // Removes every listed file whose name equals `name` ignoring letter case
  // but differs from it (keep_exact) or every such file (!keep_exact).
  Status RemoveNameVariants(std::string_view name, bool keep_exact);

  // The steps of Commit, in their order.
  Status CheckOutputNames();
  Status WriteFiles(std::vector<PendingFile*>* files);
  Status WriteNote(CommitNote* note, std::unique_ptr<PendingFile>* note_file,
                   std::vector<PendingFile*>* files);
  // Hands record_ the outputs and every name the commit may remove or
  // replace, with what is already known of the noted files (the consumed
  // inputs' bytes as read, the empty inputs); its file joins *files, to be
  // flushed with the commit's.
  Status Record(const CommitNote& note, std::vector<WritableFile*>* files);
  Status RemoveDiscarded();
  Status PublishParts();
  Status MoveOutputs(PendingFile* note_file, std::vector<std::string>* written);
  // Deletes the noted files still as noted, once N1A.txt's entry is durable;
  // then, when `note` is on the disk and nothing failed, the note. True
  // when it deleted a file. *left (when given) gets the noted files it
  // found changed since they were read, or gone: the commit did not
  // delete them.
  bool DeleteNoted(const std::vector<NotedFile>& files, bool note,
                   std::vector<std::string>* left = nullptr);

  // Reads the note found by Open: kept as interrupted_ when it is whole and
  // stands beside the N1A.txt its commit moved, else removed as a leftover.
  void ReadNote();
  // True when N1A.txt (as `info` tells of it) is the one `note` was written
  // for.
  bool MarkerIsNoted(const CommitNote& note) const;
  static bool MarkerIsNoted(const CommitNote& note, const FileInfo& info);
  // Tells every joined part that the commit is over, and lets them go.
  void FinishParts();

  std::unique_ptr<FileSystem> folder_;  // the directory as Open opened it
  FileSystem* fs_;                      // folder_, for every call of the data set
  std::string dir_;
  std::vector<DirEntry> entries_;  // sorted by FoldedNameLess
  std::vector<std::unique_ptr<OutputFile>> outputs_;
  std::vector<std::string> discarded_;
  std::vector<std::string> consumed_;
  // Empty inputs: gone from entries_ at once, deleted from the disk at commit.
  std::vector<std::string> empties_;
  std::unique_ptr<CommitNote> interrupted_;  // the note Open found, if it counts
  // Something stands at the note's name that this run does not follow (or
  // could not read): it stays, and no commit here may replace it.
  bool refused_note_ = false;
  std::vector<CommitPart*> parts_;
  CommitRecord* record_ = nullptr;
  std::vector<Warning> warnings_;
  std::vector<std::string> passed_over_;  // inputs already warned about
  // Inputs that InputSize opened to size them, by their listed names, each
  // kept for the one read that follows.
  std::vector<std::pair<std::string, std::unique_ptr<ReadableFile>>> sized_inputs_;
  // Each input as its last open saw it, by its listed name, where the open
  // told it (InfoAtOpen): what the commit's note records of a consumed one,
  // so that one changed after it was read is not taken for what was read.
  std::vector<std::pair<std::string, FileInfo>> read_;

  // Stable, for the readers that append to them.
  std::vector<std::unique_ptr<KeptRead>> kept_reads_;
  size_t kept_budget_ = kKeptReadBytes;  // what kept_reads_ may still take

  std::unique_ptr<FileLock> lock_;  // this run's mark in the directory; may be null
};

}  // namespace ver4
