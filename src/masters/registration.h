// Soil-name registration: a free-text soil name of the newer release becomes
// the three codes of the older release (MAJIRI, SHITU, KISHITU). A word the
// masters lack is inserted into its master under the next free code.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "masters/master_store.h"
#include "platform/file_system.h"
#include "platform/pending_file.h"

namespace ver4 {

struct SoilCodes {
  std::string majiri = "000";
  std::string shitu = "000";
  std::string kishitu = "0000";
};

class RestText;

class SoilNameRegistry {
 public:
  explicit SoilNameRegistry(FileSystem* fs);

  // The codes of parts[0..count-1] (count is 1 or 2) against the masters in
  // old_pat_dir (joined directly to the file names). Entries past count keep
  // the defaults. Each part is peeled in four steps: its mixture word
  // (MAJIRI.TXT), a base name holding "質" (KISHITU.TXT), its quality word
  // (SHITU.TXT), and what remains as its base soil (KISHITU.TXT: a base
  // entry of 5000-5499 cut before "（", else an entry of 2000-3999 of the
  // same name as a new line would hold, else a new line). Words that cannot
  // be inserted (full band, a character that would break the master's
  // fields, a name field that would not read back as the word, a quality
  // word longer than the name field) keep the default code and add one
  // warning per word and data set. A master that is missing, cannot be read, is a link, or could
  // not take a new line without its other records changing is an error naming it. New words are
  // seen by every later search, and reach the disk only through masters()'s part of the data set's
  // commit.
  Status RegisterSoilNames(const std::string& old_pat_dir, int count,
                           const std::array<std::string_view, 2>& parts,
                           std::array<SoilCodes, 2>* codes, std::vector<Warning>* warnings);

  // The masters, whose part of each data set's commit is sealed from them
  // (MasterStore::Seal).
  MasterStore& masters() { return store_; }

  // The codes from this run's own master lines that were handed out since
  // the last call (for a data set: so that a later change of a master by
  // another program can be traced to the data sets that hold the code).
  std::vector<OwnCode> TakeUsedCodes();
  // Every code of the bands registration fills (200-399, 2000-3999) that
  // was handed out since the last call, found or inserted, each once (no
  // word): what a data set holds of those bands, so that an undo can tell
  // whether a line it would take out is still in use.
  std::vector<OwnCode> TakeHeldCodes();

 private:
  // Inserts `word` into the master of `kind` and sets *code to its code; a
  // word that cannot be inserted sets the master's default code and adds a
  // warning.
  Status Register(const std::string& old_pat_dir, MasterKind kind, std::string_view word,
                  std::string* code, std::vector<Warning>* warnings);

  // The four steps of one part, in the order RegisterSoilNames takes them.
  // Each takes what it recognises out of *rest and sets its code.
  Status TakeMixtureWord(const std::string& old_pat_dir, RestText* rest, std::string* code,
                         std::vector<Warning>* warnings);
  Status TakeQualityBaseName(const std::string& old_pat_dir, RestText* rest, std::string* code,
                             std::vector<Warning>* warnings);
  Status TakeQualityWord(const std::string& old_pat_dir, RestText* rest, std::string* code,
                         std::vector<Warning>* warnings);
  Status TakeBaseSoil(const std::string& old_pat_dir, std::string_view rest, std::string* code,
                      std::vector<Warning>* warnings);

  void NoteIfOwn(const StoredMaster& m, const MasterEntry& e);

  MasterStore store_;
  std::vector<OwnCode> used_;
  std::vector<OwnCode> held_;
};

}  // namespace ver4
