// The inclusion-name table: the entries of the older release's KONNYU.TXT,
// loaded once at start-up and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace ver4 {

class KonnyuTable {
 public:
  struct Entry {
    int16_t code = 0;
    std::string name;  // field 2 as read
  };

  // The code of the first entry whose name equals `name` exactly (no
  // trimming, case-sensitive); none for an empty table.
  std::optional<int16_t> Lookup(std::string_view name) const;

  int count() const { return static_cast<int>(entries_.size()); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend Status LoadKonnyuTable(FileSystem* fs, const std::string& dir, KonnyuTable* table);
  std::vector<Entry> entries_;
};

// Fills `table` from dir + "KONNYU.TXT" (joined directly: `dir` is
// `OldPatDir`). KISHITU.TXT, SHITU.TXT and MAJIRI.TXT must read cleanly
// first. On any failure the table is left empty and the failure is returned
// (the caller goes on with the empty table).
Status LoadKonnyuTable(FileSystem* fs, const std::string& dir, KonnyuTable* table);

}  // namespace ver4
