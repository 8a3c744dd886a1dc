// Soil-name registration: a free-text soil name of the newer release becomes
// the three codes of the older release (MAJIRI, SHITU, KISHITU). A word the
// masters lack is inserted into its master under the next free code.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_set>

#include "platform/file_system.h"
#include "platform/pending_file.h"

namespace ver4 {

enum class MasterKind { kMajiri, kShitu, kKishitu };

struct SoilCodes {
  std::string majiri = "000";
  std::string shitu = "000";
  std::string kishitu = "0000";
};

// One master entry as read: field 1 (the code text) and field 2 (the name),
// blanks around both dropped.
struct MasterEntry {
  std::string code;
  std::string name;
  double value = 0;  // NumericValue(code), taken once when the master is read
};

// The three masters held in memory while they are unchanged on disk. A
// data set's insertions are gathered and written once per changed master as
// part of that data set's commit (CommitPart): the registry joins the data
// set whose layer file it converts (DataSet::JoinCommit).
class SoilNameRegistry : public CommitPart {
 public:
  explicit SoilNameRegistry(FileSystem* fs);
  ~SoilNameRegistry() override;

  // The codes of parts[0..count-1] (count is 1 or 2) against the masters in
  // old_pat_dir (joined directly to the file names). Entries past count keep
  // the defaults. Words that cannot be inserted (full band, or a character
  // that would break the master's fields) keep the default code and add a
  // warning. A master that is missing, cannot be read, is a link, or could
  // not take a new line without its other records changing is an error.
  // Each master is compared with the file on disk (size, time, identity) at
  // its first use after a commit, and read again only when it changed. New
  // words are seen by every later search, and reach the disk only through
  // the commit (or CommitMasters).
  Status RegisterSoilNames(const std::string& old_pat_dir, int count,
                           const std::array<std::string_view, 2>& parts,
                           std::array<SoilCodes, 2>* codes, std::vector<Warning>* warnings);

  // CommitPart: the changed masters are written (Prepare), moved over their
  // names in one step each (Publish), and forgotten when not published
  // (Finish). A master that another program changed since it was read fails
  // the commit: the codes handed out may not fit it any more.
  Status Prepare(std::vector<PendingFile*>* files) override;
  Status Publish() override;
  void Finish() override;

  // Prepare, flush, Publish and Finish on their own, for callers without a
  // data set.
  Status CommitMasters();

 private:
  struct Master;
  // The master's new bytes read as its entries in file order, or an error
  // naming it.
  static Status VerifyRewrite(const Master& m);
  // The master of `kind` in old_pat_dir as the file on disk holds it.
  Status GetMaster(const std::string& old_pat_dir, MasterKind kind, Master** out);
  // Makes the master's entries those of the file on disk, reading it only
  // when its size, time or identity changed.
  Status Refresh(Master* master);
  // Error when the file on disk is no longer the one the master was read
  // from.
  Status CheckUnchanged(Master* master);
  // Inserts `word` into the master; *code receives the new code text, or
  // stays empty when the band is full.
  Status InsertMasterEntry(Master* master, std::string_view word, std::string* code);
  // Inserts `word` into the master of `kind` and sets *code to its code; a
  // word that cannot be inserted sets the master's default code and adds a
  // warning.
  Status Register(const std::string& old_pat_dir, MasterKind kind, std::string_view word,
                  std::string* code, std::vector<Warning>* warnings);
  void AddWarning(std::vector<Warning>* warnings, Warning w);

  // The four steps of one part, in the order RegisterSoilNames takes them.
  // Each takes what it recognises out of *rest and sets its code.
  Status TakeMixtureWord(const std::string& old_pat_dir, std::string* rest, std::string* code,
                         std::vector<Warning>* warnings);
  Status TakeQualityBaseName(const std::string& old_pat_dir, std::string* rest,
                             std::string* code);
  Status TakeQualityWord(const std::string& old_pat_dir, std::string* rest, std::string* code,
                         std::vector<Warning>* warnings);
  Status TakeBaseSoil(const std::string& old_pat_dir, const std::string& rest, std::string* code,
                      std::vector<Warning>* warnings);

  FileSystem* fs_;
  // By master path (OldPatDir joined to the name).
  std::map<std::string, std::unique_ptr<Master>> masters_;
  // Warnings already given to the vector warned_into_ (the same word is met
  // in every record that holds it).
  std::unordered_set<std::string> warned_;
  const std::vector<Warning>* warned_into_ = nullptr;
};

}  // namespace ver4
