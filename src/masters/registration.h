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

#include "platform/file_system.h"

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

class SoilNameRegistry {
 public:
  explicit SoilNameRegistry(FileSystem* fs);
  ~SoilNameRegistry();

  // The codes of parts[0..count-1] (count is 1 or 2) against the masters in
  // old_pat_dir (joined directly to the file names). Entries past count keep
  // the defaults. Words that cannot be inserted (full band, or a character
  // that would break the master's fields) keep the default code and add a
  // warning. A master that is missing or cannot be read or replaced is an
  // error; masters already replaced stay replaced.
  Status RegisterSoilNames(const std::string& old_pat_dir, int count,
                           const std::array<std::string, 2>& parts,
                           std::array<SoilCodes, 2>* codes, std::vector<Warning>* warnings);

 private:
  struct Master;
  // The master of `kind` in old_pat_dir as the file on disk holds it now.
  Status GetMaster(const std::string& old_pat_dir, MasterKind kind, Master** out);
  // Makes the master's entries those of the file on disk now.
  Status Refresh(Master* master);
  // Inserts `word` into the master; *code receives the new code text, or
  // stays empty when the band is full.
  Status InsertMasterEntry(Master* master, std::string_view word, std::string* code);
  // Inserts `word` into the master of `kind` and sets *code to its code; a
  // word that cannot be inserted sets the master's default code and adds a
  // warning.
  Status Register(const std::string& old_pat_dir, MasterKind kind, std::string_view word,
                  std::string* code, std::vector<Warning>* warnings);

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
  // By master path (OldPatDir joined to the name). Each use compares the
  // held bytes with the file on disk, so a held master is never stale.
  std::map<std::string, std::unique_ptr<Master>> masters_;
};

}  // namespace ver4
