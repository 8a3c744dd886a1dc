// Standard output and error of a Windows program. Windows only.
//
// A console shows UTF-16 text, so text for a console goes out through
// WriteConsoleW whatever the console's code page. A file or a pipe gets the
// text in the console's output code page (932 on a Japanese system), with
// CR LF line ends, as every other program of a batch file writes there; a
// character that code page cannot hold is written as \uXXXX (\UXXXXXXXX
// beyond U+FFFF), and a byte that is not UTF-8 as \xHH, so nothing is
// dropped or turned into a look-alike without a trace.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace ver4 {

class HandleStreamBuf : public std::streambuf {
 public:
  // code_page: that of redirected output; 0 for RedirectedOutputCodePage().
  // REQUIRES: `handle` (a Win32 HANDLE) stays open while this object lives.
  explicit HandleStreamBuf(void* handle, unsigned code_page = 0);
  ~HandleStreamBuf() override;
  HandleStreamBuf(const HandleStreamBuf&) = delete;
  HandleStreamBuf& operator=(const HandleStreamBuf&) = delete;

  bool is_console() const { return console_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes what is buffered; a character split by the end of the buffer
  // waits for its last bytes. `all`: write even an incomplete one.
  bool Drain(bool all = false);
  bool WriteBytes(std::string_view bytes);

  void* handle_;
  bool console_;
  unsigned code_page_;
  bool after_cr_ = false;  // the last byte written to a file was CR
  std::string buffer_;
};

// The code page of redirected output: the console's output code page, or
// the ANSI code page when the program has no console.
unsigned RedirectedOutputCodePage();

// The length of the longest start of `utf8` that does not end inside a
// multi-byte character (bytes that can never complete one count as whole).
size_t CompleteUtf8Prefix(std::string_view utf8);

// `utf8` in `code_page`: each character the code page lacks (no best-fit
// look-alikes) as \uXXXX or \UXXXXXXXX, each byte that is not part of valid
// UTF-8 as \xHH. Code page 65001 (UTF-8) keeps the valid text as it is.
std::string EncodeForCodePage(std::string_view utf8, unsigned code_page);

// Every LF not already preceded by CR becomes CR LF; *after_cr carries
// whether the text before `text` ended in CR, and is updated.
std::string WithCrLf(std::string_view text, bool* after_cr);

}  // namespace ver4
