// Sequential reading of a Shift-JIS text file, field by field or line by
// line, through a fixed buffer: nothing of the file is held beyond the field
// or line being read.
//
// Fields are separated by commas and line ends (CR LF, a lone LF or a lone
// CR). Blanks before a field are skipped; an unquoted field loses its
// trailing blanks; a quoted field keeps everything up to its closing quote,
// commas and line ends included, and what follows the closing quote up to the
// next delimiter is dropped. A quoted field whose closing quote never comes
// ends at the end of its line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ver4 {

// Bytes held in memory, read through the same reader as a file on disk.
class MemoryFile : public ReadableFile {
 public:
  explicit MemoryFile(std::string_view bytes) : bytes_(bytes) {}
  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override;

 private:
  std::string_view bytes_;  // REQUIRES: outlives this object
};

class TextReader {
 public:
  TextReader() = default;

  // Starts reading `file`, of `size` bytes, from its first byte. `path` names
  // the file in error messages.
  void Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path);
  void Close();
  bool is_open() const { return file_ != nullptr; }

  // 1-based number of the next byte to be read.
  uint64_t position() const { return consumed_ + 1; }
  uint64_t length() const { return size_; }
  uint64_t remaining() const { return size_ - consumed_; }

  // Reads one field into *out. False, leaving *out as it was, when no byte
  // remains (or the file cannot be read: see status()).
  bool ReadField(std::string* out);
  // Reads the rest of the line into *out, without its line end, which is
  // consumed. False, leaving *out as it was, when no byte remains.
  bool ReadLine(std::string* out);

  // The first read error since Open, naming the file.
  const Status& status() const { return status_; }
  const std::string& path() const { return path_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  // The byte at consumed_ + k, or -1 past the end or on a read error.
  int PeekAt(size_t k);
  int Peek() { return PeekAt(0); }
  void Skip(size_t n) { consumed_ += n; }
  // Byte length of the character at the read position (1 or 2); 0 at the end.
  size_t CharAtPosition();
  // Appends the character of n bytes at the read position to *out.
  void AppendChar(size_t n, std::string* out);
  void SkipLineEnd();
  bool IsLineEndByte(int b) const { return b == '\r' || b == '\n'; }
  // Bytes [from, to) of the file, appended to *out.
  void AppendRange(uint64_t from, uint64_t to, std::string* out);

  std::unique_ptr<ReadableFile> file_;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t consumed_ = 0;
  std::unique_ptr<char[]> buffer_;
  size_t buffer_size_ = 0;
  uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  size_t buffer_len_ = 0;
  Status status_;
};

}  // namespace ver4
