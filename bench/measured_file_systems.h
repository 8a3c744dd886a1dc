// File systems for measuring only (bench_run, scripts/bench), wrapped
// around the real one:
//
//   SimulatedShare   every call waits as a round trip to a file server
//                    would, by kind of call, so that a benchmark shows what
//                    a drive on the company's network costs.
//   FlushGrouping    groups a commit's flushes in one of the ways the
//                    product does not use, to measure them against the one
//                    it does.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace ver4::bench {

// The wait of each kind of call. The defaults are those of a file server a
// few switches away.
struct ShareDelays {
  std::chrono::microseconds list{2000};    // a folder's listing
  std::chrono::microseconds open{1000};    // opening or creating a file
  std::chrono::microseconds stat{500};     // a file's size or identity
  std::chrono::microseconds rename{2000};  // a move, a removal, a new folder
  std::chrono::microseconds flush{5000};   // a file's or a folder's flush
  // Its files say they are on a file server, so that the program flushes
  // several at once; false has them flushed one after another.
  bool file_server = true;
};

// Waits before forwarding each call. Calls on different threads wait at
// the same time, as round trips to a server do. ResolveName is built on the
// waiting listing, as the base class builds it.
class SimulatedShare : public FileSystemWrapper {
 public:
  explicit SimulatedShare(FileSystem* target, ShareDelays delays = {})
      : FileSystemWrapper(target), delays_(delays) {}

  const ShareDelays& delays() const { return delays_; }

  Status GetFileSize(const std::string& path, uint64_t* size) override;
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override;
  Status ListDirectoryForWalk(const std::string& dir, std::span<const std::string_view> sized,
                              std::vector<DirEntry>* entries) override;
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status OpenForReadNoFollow(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  Status SyncDirectory(const std::string& dir) override;
  Status ResolveName(const std::string& path, std::string* actual) override;

 private:
  std::unique_ptr<WritableFile> Wrap(std::unique_ptr<WritableFile> file);

  ShareDelays delays_;
};

enum class FlushMode {
  kEach,            // Sync on each file in turn
  kParallel,        // Sync on each file, every file on a thread of its own
  kWholeFileSystem  // write-back started on all, then one syncfs of the file
                    // system of the first (assumes all are on that one)
};

// SyncAll grouped by `mode`; every other call forwards.
class FlushGrouping : public FileSystemWrapper {
 public:
  FlushGrouping(FileSystem* target, FlushMode mode) : FileSystemWrapper(target), mode_(mode) {}

  // Files are wrapped so that SyncAll knows where each one lives.
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status SyncAll(std::span<WritableFile* const> files) override;

 private:
  FlushMode mode_;
};

// Parses "each", "parallel" or "syncfs"; false for anything else.
bool ParseFlushMode(std::string_view text, FlushMode* mode);

}  // namespace ver4::bench
