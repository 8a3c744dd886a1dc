// A new file written under a temporary name in the directory of its final
// name, flushed, and moved over the final name in one step. Until it is moved
// the final name is untouched; a pending file that is dropped removes its
// temporary file. The temporary name is new for every file, so nothing that
// someone left or planted in the directory can be in its way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace ver4 {

// Temporary files are named kTempPrefix + final name + "." + a random
// token + kTempSuffix, in the directory of the final name:
// "~v4c-N1.txt.3f09c2a1b7e4.tmp". No input, output or master has a name
// like it, and no two files get the same one.
inline constexpr std::string_view kTempPrefix = "~v4c-";
inline constexpr std::string_view kTempSuffix = ".tmp";

// The note a data set's commit leaves beside N1A.txt while it deletes the
// inputs it consumed: what is still to be deleted, so that a run that was
// stopped there can be finished by the next. Of the same family as the
// temporary names (no input or output can have it), but not one of them:
// it is never a plain leftover to be removed unread.
inline constexpr std::string_view kCommitNoteName = "~v4c-commit.note";

// The length of the random token of a temporary name.
inline constexpr size_t kTempTokenLength = 12;

// What a temporary file is for. A data set's commit removes what an
// interrupted one left, by the final names it writes; a file the program
// writes outside a commit (the report, a saved list) may stand in a data
// set's folder under any final name, so its temporary name carries a mark
// ("~v4c-~name.<token>.tmp") that no final name of a commit matches.
enum class TempUse { kCommit, kStandalone };

// The final name a data set's lock file stands for: the lock is
// TempNameFor(kDataSetLockName) in the data set's folder while it is
// converted, so that one a killed run left is a leftover like any other.
inline constexpr std::string_view kDataSetLockName = "lock";

// A temporary name for the final name `name`, new at every call.
std::string TempNameFor(std::string_view name, TempUse use = TempUse::kCommit);
// True for a temporary name of any final name, made by any run (earlier
// versions' "~v4c-N1.txt.tmp" included).
bool IsTempName(std::string_view name);
// True for a name TempNameFor(final_name) can give, in any letter case:
// the prefix, the final name, a token of exactly the length and alphabet
// TempNameFor writes, the suffix.
bool IsTempNameOf(std::string_view name, std::string_view final_name);

// A 64-bit hash of a file's bytes, fed a piece at a time (the same bytes
// give the same hash however they are cut into pieces): enough to tell
// that a file was changed since it was written, not to withstand someone
// who means to forge one. Eight bytes a step, since every byte a
// conversion writes passes through it.
class ContentHash {
 public:
  void Add(std::string_view bytes) {
    size_ += bytes.size();
    size_t i = 0;
    if (carried_ > 0) {
      while (carried_ < 8 && i < bytes.size()) carry_[carried_++] = bytes[i++];
      if (carried_ < 8) return;
      Mix(Word(carry_));
      carried_ = 0;
    }
    for (; i + 8 <= bytes.size(); i += 8) Mix(Word(bytes.data() + i));
    while (i < bytes.size()) carry_[carried_++] = bytes[i++];
  }
  uint64_t value() const {
    uint64_t h = h_;
    for (size_t k = 0; k < carried_; ++k) {
      h ^= static_cast<unsigned char>(carry_[k]);
      h *= kPrime;
    }
    h ^= size_;
    h *= kPrime;
    return h ^ (h >> 32);
  }

 private:
  static constexpr uint64_t kPrime = 0x9e3779b97f4a7c15ull;
  // Little-endian whatever the machine, so that a record reads the same
  // on every platform. On a little-endian machine that is one load: the
  // byte-by-byte form is not folded into one by the compiler, and it cost
  // as much as everything else a written byte goes through.
  static uint64_t Word(const char* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p, sizeof v);
    } else {
      for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
    }
    return v;
  }
  void Mix(uint64_t w) {
    h_ = (h_ ^ w) * kPrime;
    h_ ^= h_ >> 29;
  }

  uint64_t h_ = 14695981039346656037ull;
  uint64_t size_ = 0;
  char carry_[8] = {};
  size_t carried_ = 0;
};

class PendingFile {
 public:
  // Creates the pending file for final_path, with its temporary file beside
  // it under a name of its own (TempNameFor), made as a new regular file:
  // never through a link, and never opening or replacing anything that is
  // already there.
  static Status CreateBeside(FileSystem* fs, std::string final_path,
                             std::unique_ptr<PendingFile>* out, TempUse use = TempUse::kCommit);
  ~PendingFile();

  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  Status Append(std::string_view data);
  // Gives the file the modification time `mtime_ns` (WritableFile::
  // SetModificationTime), kept through the move. REQUIRES: after the last
  // Append, before Finish.
  Status SetModificationTime(int64_t mtime_ns);
  // Flushes the data to the device and closes the temporary file.
  // REQUIRES: called once, before MoveIntoPlace.
  Status Finish();
  // Finish for many files at once: their flushes grouped as fs->SyncAll
  // does (written all, then flushed together). On failure every one of them
  // is failed, so none can be moved. REQUIRES: none finished yet.
  // `also`: files of others (open, appended to) flushed in the same group
  // and left open.
  static Status FinishAll(FileSystem* fs, std::span<PendingFile* const> files,
                          std::span<WritableFile* const> also = {});
  // Moves the finished temporary file over the final name. Refused (the
  // earlier error is returned) when an Append or Finish failed, so a partly
  // written file never replaces the final one.
  Status MoveIntoPlace();
  // Removes the temporary file (if it is still there).
  void Discard();

  const std::string& temp_path() const { return temp_path_; }
  // Bytes appended so far.
  uint64_t size() const { return size_; }
  // The ContentHash of the bytes appended so far.
  uint64_t content_hash() const { return hash_.value(); }

 private:
  PendingFile(FileSystem* fs, std::string final_path, std::string temp_path,
              std::unique_ptr<WritableFile> file);

  FileSystem* fs_;
  std::string final_path_;
  std::string temp_path_;
  std::unique_ptr<WritableFile> file_;
  uint64_t size_ = 0;
  ContentHash hash_;
  bool done_ = false;
  Status failure_;  // the first failed Append or Finish
};

}  // namespace ver4
