// The soil-name masters held in memory during a run, as the files on disk
// hold them: each is read once and again only when the file changed; words
// inserted for a data set are seen at once by every lookup and reach the
// disk as that data set's part of its commit.
//
// That part's life, one data set at a time, and what each step leaves on
// disk when it fails:
//
//   use      Get and Insert while the data set is converted: each master is
//            compared with the disk at its first Get, and read again only
//            when it changed. Nothing is written.
//   seal     Seal takes what the data set used and changed into a
//            MasterCommit, which joins the data set's commit; the store goes
//            on as if it will be published, so the next data set may be
//            converted while it runs. A data set that goes no further is
//            dropped instead (Drop): its insertions are forgotten.
//   prepare  Every master used must still be the file read (else the commit
//            fails: the codes given out may not fit it); each changed one is
//            written to a temporary file beside it, flushed with the data
//            set's own files. A failure leaves every master as it was.
//   publish  Checked again, each temporary file is moved over its master in
//            one step and the folder made durable. A failure, or a kill,
//            leaves each master whole, old or new: those moved before it
//            hold lines that no data set's files hold yet, which the run's
//            later data sets find as its own.
//   finish   Temporary files not moved are removed; one that a killed run
//            left is removed by the next prepare of its master.
//   settle   Settle takes in the outcome: a published master is known by
//            its new file, any other forgets the data set's insertions and
//            is read again. When it says the commit did not reach the disk,
//            or StillAsRead finds a master used since the seal saved by
//            another program, whatever was converted since is dropped and
//            converted again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "masters/master_format.h"
#include "masters/word_index.h"
#include "platform/commit_part.h"
#include "platform/file_system.h"
#include "platform/pending_file.h"

namespace ver4 {

// A code this run gave out from a line it wrote itself. Its master is named
// by its kind, never by the name its file was found by: another program may
// save the master under another letter case during the run, and it is still
// the master whose codes the data sets hold.
struct OwnCode {
  MasterKind kind = MasterKind::kMajiri;
  long long code = 0;
  std::string word;  // the name its line holds, as read
};

// A code this run gave out that the master no longer gives to its word:
// another program saved the master without the line, and its code now names
// another word (or the line could not be put back).
struct LostCode {
  OwnCode code;
  std::string master;  // the file the master was found as when the loss was seen
  std::string now;     // the name the code names now, "" when none
};

// One master as the file on disk holds it, with the data set's insertions.
class StoredMaster {
 public:
  MasterKind kind() const { return kind_; }
  // The existing file, whatever the letter case of its name, as last found:
  // the exact name while it stands, else the first case variant in byte
  // order.
  const std::string& path() const { return actual_; }
  const MasterEntry& entry(uint32_t i) const { return entries_[i]; }
  // The entry read or inserted last. REQUIRES: there is one.
  uint32_t last_entry() const { return static_cast<uint32_t>(entries_.size() - 1); }

  // The words a soil text is searched for, by entry in file order:
  // MAJIRI.TXT: each name through its first "混" (names without one are
  // left out); SHITU.TXT: every name; KISHITU.TXT: the base names (see
  // BaseNameOf) that hold "質".
  const WordIndex& words() const { return words_; }

  // KISHITU.TXT: the first entry in file order of the codes 5000-5499 whose
  // base name is `name`; nullptr when none is.
  const MasterEntry* FindBaseName(std::string_view name) const;
  // The first entry in file order of the band registration fills (2000-3999
  // in KISHITU.TXT, 200-399 in the others) whose name as read is `name`;
  // nullptr when none is.
  const MasterEntry* FindRegistered(std::string_view name) const;

  // True when `e` is a line this run wrote (in an earlier data set, or as
  // one of this data set's insertions or those of a sealed commit).
  bool IsOwn(const MasterEntry& e) const;

  // A base entry's name up to, not including, its first "（".
  static std::string_view BaseNameOf(std::string_view name);

 private:
  friend class MasterStore;

  // Makes `bytes` the master: its entries, its lookups and its insertion
  // point.
  Status Load(std::string bytes);
  // Takes the data set's insertions into the bytes, as written with them.
  void TakeInPending();
  // After the file was read again: every line this run wrote must still
  // stand with its code and word. A lost line whose code is free is put
  // back (written with the next commit, with a warning); one whose code now
  // names another word is added to *lost.
  void CheckOwnLines(std::vector<Warning>* warnings, std::vector<LostCode>* lost);
  // Puts `line` (one of this run's, of `code`) back in code order; false
  // when the master would then read differently.
  bool PutBack(long long code, const std::string& line);
  void IndexEntry(uint32_t i);
  // Drops the entries and lookups (not the bytes, nor the lines this run
  // wrote).
  void ClearLoaded();
  // The record ending at the insertion point and the new lines must read
  // back as the entries they stand for.
  Status CheckRewrite() const;
  // The data set's insertions and the lines put back go: the master is read
  // again at its next use.
  void Forget();
  // The bytes the file on disk holds, as last read or written.
  const std::string& OnDisk() const { return disk_bytes_ ? *disk_bytes_ : bytes_; }

  MasterKind kind_ = MasterKind::kMajiri;
  std::string name_path_;  // OldPatDir joined to the master's name
  std::string actual_;
  bool loaded_ = false;
  FileInfo disk_;  // the file as it was when read or written
  // The file's time was too close to the moment it was read for a change
  // made within the same tick of the file system's clock to show in it:
  // the next comparison reads the bytes. Never set for a file this run
  // wrote itself: its identity and size tell it apart from another's.
  bool racy_ = false;
  // Used by the data set in hand (compared with the disk since the last
  // seal): the next seal takes it.
  bool used_ = false;
  // Sealed, and its commit not settled: the bytes are those of its
  // replacement.
  bool sealed_ = false;
  // StillAsRead found the file as read, by its identity, size and time, and
  // nothing has happened to it since: the seal that follows passes that
  // answer on, so that the commit's first check need not ask again.
  bool confirmed_ = false;
  // What an interrupted replacement left beside the master was removed in
  // this run. The masters' folder is this run's while it holds the lock,
  // so no replacement but its own can be interrupted there meanwhile; each
  // of its own removes its temporary file (Finish).
  bool leftovers_removed_ = false;
  std::string bytes_;  // the file as last read or written, with the lines put back
  // Set when lines were put back: the file on disk still holds these bytes,
  // and the master is written at the next commit even without an insertion.
  std::optional<std::string> disk_bytes_;
  std::vector<MasterEntry> entries_;
  std::vector<uint64_t> ranks_;  // of entries_, in file order

  WordIndex words_;
  // Looked up by the text itself, never copied for it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };
  using TextMap = std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>;
  TextMap base_names_;  // KISHITU.TXT, 5000-5499
  size_t longest_base_name_ = 0;
  TextMap registered_;  // the band registration fills

  InsertionPoint point_;
  uint64_t inserted_ = 0;  // lines inserted since loaded, for their ranks
  // The record that ends at the insertion point (if any) and where it
  // starts: reading from there over the new lines is all that can read
  // differently after an insertion, since the records after the point
  // start afresh.
  struct Before {
    MasterEntry entry;
    size_t start = 0;
  };
  std::optional<Before> before_;

  // Of the data set being converted.
  std::string pending_;            // the new lines, in order
  size_t pending_entries_ = 0;     // their number: the last ones of entries_
  size_t last_pending_start_ = 0;  // where the last of them starts in pending_

  // The lines this run wrote into the file, by code.
  struct OwnLine {
    std::string name;  // as read
    std::string line;  // the bytes written, CR LF included
  };
  std::map<long long, OwnLine> own_;
  std::vector<std::pair<long long, OwnLine>> pending_own_;  // of the data set being converted
  // Of the sealed commit: own_'s once it is published.
  std::vector<std::pair<long long, OwnLine>> sealed_own_;
};

// The masters' part of one data set's commit (see the steps at the top),
// taken from the store by Seal. It holds what it needs of each master the
// data set used, so that it can run on another thread while the store
// serves the next data set.
class MasterCommit : public CommitPart {
 public:
  ~MasterCommit() override;

  Status Prepare(std::vector<PendingFile*>* files) override;
  Status Publish() override;
  void Finish() override;

  // A line this commit inserts into a master, for a record that can take
  // it out again.
  struct InsertedLine {
    std::string master;  // the file the master was found as
    MasterKind kind = MasterKind::kMajiri;
    long long code = 0;
    std::string line;  // the bytes written, CR LF included
    // The master's last line had no line end, and gains one with the line.
    bool line_end_added = false;
  };
  const std::vector<InsertedLine>& inserted() const { return inserted_; }

 private:
  friend class MasterStore;
  explicit MasterCommit(FileSystem* fs) : fs_(fs) {}

  struct Item {
    StoredMaster* master = nullptr;  // for Settle; never touched here
    std::string name_path;           // the folder joined to the master's name
    std::string path;                // the file the name found
    MasterKind kind = MasterKind::kMajiri;
    FileInfo disk;  // the file as read or written
    // The bytes the file must hold, when its identity and time cannot tell
    // (a file without an identity, or one changed within a clock tick).
    bool compare_bytes = false;
    std::string disk_bytes;
    bool write = false;
    // StillAsRead found the file as `disk` just before the seal: Prepare
    // takes that answer; Publish asks again.
    bool confirmed = false;
    // Prepare removes what an interrupted replacement left (the first of
    // the run's commits that writes the master), and says so in `leftovers_removed`.
    bool remove_leftovers = false;
    bool leftovers_removed = false;
    Status cannot_write;  // the rewrite would not read the same
    std::string content;  // the new file, when written
    std::unique_ptr<PendingFile> out;
    FileInfo written;
    bool changed = false;  // another program changed it since it was read
    bool published = false;
  };
  Status CheckUnchanged(Item* item);

  FileSystem* fs_;
  std::vector<Item> items_;
  std::vector<InsertedLine> inserted_;
};

// The masters of a run, by path.
class MasterStore {
 public:
  explicit MasterStore(FileSystem* fs);
  ~MasterStore();

  // The master of `kind` in `old_pat_dir` (joined directly to its name) as
  // the file on disk holds it now, compared with the disk (size, time,
  // identity) at its first use after a seal and read again only when it
  // changed. The file is the one its name finds at that moment (see
  // StoredMaster::path): one saved under a letter case that wins over the
  // file found before is read in its place. Errors name the master:
  // missing, unreadable, a link, not a regular file, damaged records.
  // A master read again finds the lines this run wrote: one that another
  // program's save dropped is put back when its code is free (a warning
  // into *warnings, which may be null), else its code is lost (TakeLost).
  Status Get(const std::string& old_pat_dir, MasterKind kind, StoredMaster** out,
             std::vector<Warning>* warnings);

  // Inserts `word` into `m` under the next free code, seen at once by m's
  // lookups; *code receives the code text, or stays empty when the band is
  // full. An error (naming the master and its line) when the master cannot
  // take a new line without another record reading differently.
  // REQUIRES: !BreaksMasterFields(word) and NameFieldReadsBack(word); m
  // comes from Get.
  Status Insert(StoredMaster* m, std::string_view word, std::string* code);

  // The masters' part of the commit of the data set in hand, for
  // DataSet::JoinCommit; it may be empty, and may run on another thread.
  // REQUIRES: the commit sealed before is settled.
  std::unique_ptr<MasterCommit> Seal();
  // Takes in what became of a sealed commit, once it finished. False when
  // it did not reach the disk: whatever was converted since the seal rests
  // on insertions now forgotten.
  bool Settle(const MasterCommit& commit);
  // Every master used since the last seal is still the file it was read
  // from (or the one the sealed commit put in its place).
  bool StillAsRead();
  // The data set in hand goes no further (it failed, or must be converted
  // again): its insertions are forgotten, and every master is compared
  // with the disk again at its next use.
  void Drop();

  // Seals, commits and settles the masters' part alone, with no data set's
  // files beside it: the lines put back at the end of a run. Errors name
  // the master.
  Status Commit();

  // At the end of a run: compares every master used with the disk, reads
  // again those another program changed and checks this run's lines in
  // them, writing back the ones it can put back. Errors name the master.
  Status Audit(std::vector<Warning>* warnings);
  // The codes found lost since the last call.
  std::vector<LostCode> TakeLost();
  // A line this run wrote into a master: where it stands now, its code
  // and its word.
  struct OwnLine {
    std::string master;  // the master's path as last found
    MasterKind kind = MasterKind::kMajiri;
    long long code = 0;
    std::string word;
  };
  // The lines this run wrote into the masters (their commits published)
  // and that still stand, by master path and code.
  std::vector<OwnLine> OwnLines() const;

 private:
  // Makes m's entries those of the file on disk, reading it only when its
  // size, time or identity changed.
  Status Refresh(StoredMaster* m, std::vector<Warning>* warnings);

  FileSystem* fs_;
  std::map<std::string, std::unique_ptr<StoredMaster>> masters_;
  // The folder of the last Get and its masters by kind: every layer record
  // asks for the same ones.
  std::string last_dir_;
  std::array<StoredMaster*, 4> last_{};
  std::vector<LostCode> lost_;
};

}  // namespace ver4
