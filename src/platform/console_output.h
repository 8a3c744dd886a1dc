// Standard output and error of a Windows program. Windows only.
//
// A console shows UTF-16 text, so text for a console goes out through
// WriteConsoleW whatever the console's code page; a file or a pipe gets the
// UTF-8 bytes as they are, so that redirected output is the same on every
// system.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace ver4 {

class HandleStreamBuf : public std::streambuf {
 public:
  // REQUIRES: `handle` (a Win32 HANDLE) stays open while this object lives.
  explicit HandleStreamBuf(void* handle);
  ~HandleStreamBuf() override;
  HandleStreamBuf(const HandleStreamBuf&) = delete;
  HandleStreamBuf& operator=(const HandleStreamBuf&) = delete;

  bool is_console() const { return console_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes what is buffered; for a console, a character split by the end
  // of the buffer waits for its last bytes.
  bool Drain();

  void* handle_;
  bool console_;
  std::string buffer_;
};

// The length of the longest start of `utf8` that does not end inside a
// multi-byte character (bytes that can never complete one count as whole).
size_t CompleteUtf8Prefix(std::string_view utf8);

}  // namespace ver4
