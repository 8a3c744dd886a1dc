// The older release's soil-name master files (MAJIRI.TXT, SHITU.TXT,
// KISHITU.TXT, KONNYU.TXT): what each is (its name, code bands and limits),
// how its records are read, where a new line goes and what it looks like.
// Every reader and writer of a master goes through this file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/text_reader.h"

namespace ver4 {

enum class MasterKind { kMajiri, kShitu, kKishitu, kKonnyu };

// The fixed facts of one master.
struct MasterSpec {
  const char* name;       // joined directly to `OldPatDir`
  const char* temp_name;  // the fixed temporary name of earlier releases
  int room;               // records the older release's start-up load takes
  // Registration (not for KONNYU.TXT, which is only read): new lines go
  // before the first line whose value is at or above `threshold`, under the
  // codes first_code..threshold-1, written with `width` digits.
  int threshold;
  int first_code;
  int width;
  bool leading_blank;        // a written line starts with a blank
  const char* default_code;  // the code of a word the master has none for
  bool check_last;           // the start-up load reads field 6 as a number
};

const MasterSpec& SpecOf(MasterKind kind);

// Base entries of KISHITU.TXT, the only ones a soil text's base names are
// matched against: codes 5000 to 5499.
inline bool InBaseBand(double code) { return code > 4999 && code < 5500; }
// The band a master's registration fills: first_code to threshold - 1.
bool InRegisteredBand(MasterKind kind, double code);

inline constexpr int kMasterFields = 6;
inline constexpr size_t kMasterNameBytes = 20;

// One master entry as read: field 1 (the code text) and field 2 (the name),
// blanks around both dropped.
struct MasterEntry {
  std::string code;
  std::string name;
  double value = 0;  // NumericValue(code), taken once when read
};

// Fields 1 to 6 of a master record; entry 0 is not used.
using MasterFields = std::array<std::string, kMasterFields + 1>;

// Reads the next record of six fields into (*fields)[1..6], as every reader
// of the masters reads it. A field that the end of the file cuts off keeps
// its earlier value. Returns the number of fields read (0 to 6); see
// in->status() for read errors. When `ends` is given, (*ends)[i] is the
// 0-based offset just past field i's delimiter (or the file's end).
int ReadMasterRecord(TextReader* in, MasterFields* fields,
                     std::array<uint64_t, kMasterFields + 1>* ends = nullptr);

// A record of a master held in memory, and where it lies.
struct MasterRecord {
  MasterEntry entry;
  size_t start = 0;             // byte offset where its first field begins
  bool ended_at_comma = false;  // field 6 ended at a comma: its line has more fields
  bool crossed_line = false;    // fields 1 to 5 ran over a line end: too few fields
};

// Reads all of `bytes` (the master `path`) as records of six fields. A
// record that the end cuts short means the file is damaged (its fields
// would be read out of step): the error names the first line whose number
// of fields is not six, or the record that was cut.
Status ParseMaster(std::string_view bytes, const std::string& path,
                   std::vector<MasterRecord>* records);

// Where a registration puts its new lines, found by the line scan: the
// value of a line is the numeric value of its first field.
struct InsertionPoint {
  size_t offset = 0;            // before the first line at or above the threshold, or the end
  uint64_t records_before = 0;  // records that start before `offset`
  bool have_last = false;       // a line with a code precedes `offset`
  double last = 0;              // the value of the last of them
  bool needs_line_end = false;  // `offset` is the end and the last line has no line end
  // Ok when a line can go in at `offset` leaving every other record as it
  // reads; else why the master takes no new line (naming the line).
  Status insertable;
};

// REQUIRES: `records` is ParseMaster's result for `bytes`.
InsertionPoint FindInsertionPoint(MasterKind kind, std::string_view bytes, const std::string& path,
                                  const std::vector<MasterRecord>& records);

// Where a line of `code` goes back into `bytes` so that the codes below the
// threshold stay in the order they are in: before the first line whose
// value lies above `code` (or at or above the threshold), else at the end.
size_t PutBackOffset(MasterKind kind, std::string_view bytes, long long code);

// The code text of the next entry after `point` (the last code plus 1, at
// least the band's first code); empty when the band is full.
std::string NextCode(MasterKind kind, const InsertionPoint& point);

// The whole code below `value` (its floor), which is how a code is compared
// and kept as a number; false when `value` lies far outside any band (a
// master may hold any number, 1e28 among them), so that no code matches it.
bool WholeCode(double value, long long* code);

// `code` as its master writes it: `width` digits, zeros in front.
std::string CodeText(MasterKind kind, long long code);

// The line that registration writes for `word` under `code_text`: a blank
// (MAJIRI.TXT, SHITU.TXT), the code, a comma, the word cut or filled to 20
// bytes, four fields of four blanks, CR LF.
std::string NewMasterLine(MasterKind kind, std::string_view code_text, std::string_view word);

// The name a reader of NewMasterLine(kind, _, word) reads back.
std::string NameAsWritten(std::string_view word);

// True when `word` holds a comma, a double quote or a control character,
// which would split or end the name field for every later reader.
bool BreaksMasterFields(std::string_view word);

// True when a reader of NewMasterLine(kind, _, word) finds in its name field
// what the line is written for: the characters of `word` that the 20-byte
// cut keeps, blanks around them dropped, and nothing of the fields after
// it. Not so when the field would break the line's fields
// (BreaksMasterFields), nor when the word ends, within the cut, in a lead
// byte of its own: the reader pairs it with the blank that fills the field,
// or with the comma after the field, and reads the line out of step.
bool NameFieldReadsBack(std::string_view word);

// The largest master the program reads: far above any real one (the older
// release's start-up load takes at most 1000 records), and small enough to
// hold in memory. A larger file is no master this program can use, and
// reading it whole would take the machine's memory first.
inline constexpr uint64_t kMasterMaxBytes = 64 * 1024 * 1024;

// TooLarge naming `path` and `size` when `size` is past kMasterMaxBytes.
Status CheckMasterSize(const std::string& path, uint64_t size);

// The whole of the master `path` in *bytes (left as it was on failure);
// `size` is its size as last seen, a hint for holding it. A master past
// kMasterMaxBytes is refused before a byte of it is read, and one that grows
// past it while read stops there. Errors name the master.
Status ReadMasterFile(FileSystem* fs, const std::string& path, uint64_t size, std::string* bytes);

// The existing file for `path` (the master's name joined directly to
// `OldPatDir`), whatever the letter case of its name. NotFound, naming
// `path`, when there is none.
Status ResolveMaster(FileSystem* fs, const std::string& path, std::string* actual);

// Removes what an interrupted replacement of the master `path` left beside
// it: its temporary files, and `legacy_temp` (a name of earlier releases) in
// any letter case. Whatever they are (files, links, FIFOs), their names go
// and nothing they lead to is touched. Best effort: one that stays is never
// in the way, since every replacement's temporary name is its own.
void RemoveLeftoverTemps(FileSystem* fs, const std::string& path, std::string_view legacy_temp);

// The numeric value of a master code, as a 16-bit integer: rounded half away
// from zero; false when it lies outside -32768..32767.
bool CodeAsInt16(std::string_view field, int16_t* value);

}  // namespace ver4
