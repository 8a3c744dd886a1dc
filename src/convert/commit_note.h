// The note of what a data set's commit still has to delete once N1A.txt is
// in place (the inputs it consumed and the empty inputs), written before
// N1A.txt moves and removed after the deletions. A run stopped between the
// two leaves it behind; the next run finishes the deletions from it.
//
// The note is text, one item a line, ended by a line that counts the files
// and holds a checksum of everything before it:
//
//   ver4conv commit note 1
//   marker <size> <identity known: 0|1> <device> <file number>
//   file <size> <modification time in ns> <name in hexadecimal>
//   ...
//   end <number of files> <FNV-1a 64 of the lines above, hexadecimal>
//
// Names are written in hexadecimal so that any byte a name may hold (a line
// end, a blank, bytes that are not Shift-JIS) reads back as it was. A note
// that a crash cut short, of another version, or changed in any byte does
// not decode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ver4 {

// A file to delete, as it stood when the note was written: it is deleted
// only while it still stands so.
struct NotedFile {
  std::string name;  // in the data set's directory
  uint64_t size = 0;
  int64_t mtime_ns = 0;
};

struct CommitNote {
  // N1A.txt as the commit moves it into place: its size and, where the
  // platform tells it, the identity of the file (a move keeps it). A note
  // counts only beside that N1A.txt.
  uint64_t marker_size = 0;
  bool marker_has_identity = false;
  uint64_t marker_device = 0;
  uint64_t marker_file_id = 0;
  std::vector<NotedFile> files;
};

// The longest note that is read; one of a directory's worth of inputs is a
// small fraction of it.
inline constexpr size_t kMaxCommitNoteBytes = 1 << 20;

std::string EncodeCommitNote(const CommitNote& note);
// False, with *note unspecified, unless `text` is a whole note of this
// version whose every name is a plain file name.
bool DecodeCommitNote(std::string_view text, CommitNote* note);

}  // namespace ver4
