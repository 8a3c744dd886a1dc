// Reading the older release's soil-name master files (KISHITU.TXT, SHITU.TXT,
// MAJIRI.TXT, KONNYU.TXT): finding a master whatever its letter case, and
// reading its records of six fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "records/text_reader.h"

namespace ver4 {

inline constexpr int kMasterFields = 6;

// Fields 1 to 6 of a master record; entry 0 is not used.
using MasterFields = std::array<std::string, kMasterFields + 1>;

// The existing file for `path` (the master's name joined directly to
// `OldPatDir`), whatever the letter case of its name. NotFound, naming
// `path`, when there is none.
Status ResolveMaster(FileSystem* fs, const std::string& path, std::string* actual);

// Reads the next record of six fields into (*fields)[1..6]. A field that the
// end of the file cuts off keeps its earlier value. Returns the number of
// fields read (0 to 6); see in->status() for read errors.
int ReadMasterRecord(TextReader* in, MasterFields* fields);

// Removes what an interrupted replacement of the master `path` left beside
// it: its temporary files, and `legacy_temp` (a name of earlier releases) in
// any letter case. Whatever they are (files, links, FIFOs), their names go
// and nothing they lead to is touched. Best effort: one that stays is never
// in the way, since every replacement's temporary name is its own.
void RemoveLeftoverTemps(FileSystem* fs, const std::string& path, std::string_view legacy_temp);

// Reads the whole of `path` into *bytes.
Status ReadWholeFile(FileSystem* fs, const std::string& path, std::string* bytes);

// The numeric value of a master code, as a 16-bit integer: rounded half away
// from zero; false when it lies outside -32768..32767.
bool CodeAsInt16(std::string_view field, int16_t* value);

}  // namespace ver4
