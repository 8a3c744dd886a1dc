/*
 * Collects the UTF-8 bytes given to a stream and passes them on to a Win32 handle in whole
 * characters. Every path, whether overflow, xsputn, sync or the destructor, ends in Drain, which
 * takes the complete part of the buffer. For a console that part becomes UTF-16; otherwise it is
 * encoded for the code page, given CR LF line ends and written as bytes. Two things carry over
 * between drains: the bytes of an unfinished character and whether the last output was CR.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console_output.h"
#include "platform/utf8_text.h"
#include "platform/wide_text.h"

namespace ver4 {

namespace {

constexpr size_t kBufferSize = 4096;

// Beyond U+FFFF a character takes a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
// 0xD83D and 0xDE00.
void AppendWide(char32_t cp, std::wstring* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Converts `wide` to `code_page`; false when a character has no exact form
// there (the code page's default character would stand in for it).
bool ConvertExactly(std::wstring_view wide, unsigned code_page, std::string* out) {
  // WideCharToMultiByte returns 0 for empty input, which would read as a failure below;
  // EncodeForCodePage does pass empty runs.
  if (wide.empty()) return true;
  const bool utf8 = code_page == CP_UTF8;
  // For UTF-8 the API rejects both the best-fit flag and a used-default pointer, so neither is
  // passed.
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  auto convert = [&](char* buf, int size) {
    return ::WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), buf,
                                 size, nullptr, utf8 ? nullptr : &used_default);
  };
  int n = convert(nullptr, 0);
  if (n == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;  // code pages such as the ISO-2022 ones take no flags
    n = convert(nullptr, 0);
  }
  if (n <= 0 || used_default) return false;
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(n));
  return convert(out->data() + at, n) == n && !used_default;
}

void AppendEscape(const char* format, unsigned value, std::string* out) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out->append(buf);
}

// A run of valid UTF-8, converted at once, or character by character when
// some character of it has no form in the code page.
void EncodeRun(std::string_view run, unsigned code_page, std::string* out) {
  std::wstring wide;
  std::vector<char32_t> cps;
  for (size_t i = 0; i < run.size();) {
    char32_t cp = 0;
    i += DecodeUtf8(run.substr(i), &cp);
    cps.push_back(cp);
    AppendWide(cp, &wide);
  }
  const size_t at = out->size();
  if (ConvertExactly(wide, code_page, out)) return;
  // A failure in the second conversion call comes after out has grown, so it is cut back before
  // the characters are retried singly.
  out->resize(at);
  for (char32_t cp : cps) {
    std::wstring one;
    AppendWide(cp, &one);
    if (!ConvertExactly(one, code_page, out)) {
      AppendEscape(cp < 0x10000 ? "\\u%04X" : "\\U%08X", static_cast<unsigned>(cp), out);
    }
  }
}

}  // namespace

size_t CompleteUtf8Prefix(std::string_view utf8) {
  // A character has at most 4 bytes: look for its start among the last 3.
  size_t n = utf8.size();
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    unsigned char c = static_cast<unsigned char>(utf8[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    // For a three-byte character cut after its first byte, back is 1 and 3 > 1, so that byte is
    // held back; with all its bytes present, back reaches 3 and nothing is.
    return Utf8SequenceLength(c) > back ? n - back : n;
  }
  return n;
}

std::string EncodeForCodePage(std::string_view utf8, unsigned code_page) {
  std::string out;
  out.reserve(utf8.size());
  size_t run_start = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    const size_t n = DecodeUtf8(utf8.substr(i), &cp);
    if (n > 0) {
      i += n;
      continue;
    }
    // The valid run goes out before the escape to keep the order. Only one byte is then skipped,
    // so ED A0 80 becomes three escapes.
    EncodeRun(utf8.substr(run_start, i - run_start), code_page, &out);
    AppendEscape("\\x%02X", static_cast<unsigned char>(utf8[i]), &out);
    run_start = ++i;
  }
  EncodeRun(utf8.substr(run_start), code_page, &out);
  return out;
}

std::string WithCrLf(std::string_view text, bool* after_cr) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // The flag outlives the call: "c\r" followed by "\nd\n" yields one CR LF at the join, not CR
    // CR LF.
    if (c == '\n' && !*after_cr) out.push_back('\r');
    out.push_back(c);
    *after_cr = c == '\r';
  }
  return out;
}

unsigned RedirectedOutputCodePage() {
  const unsigned cp = ::GetConsoleOutputCP();
  return cp != 0 ? cp : ::GetACP();
}

HandleStreamBuf::HandleStreamBuf(void* handle, unsigned code_page)
    : handle_(handle), code_page_(code_page) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, which tells a console from a file or pipe.
  console_ = ::GetConsoleMode(handle_, &mode) != 0;
  if (code_page_ == 0) code_page_ = RedirectedOutputCodePage();
  buffer_.reserve(kBufferSize);
}

// The base class destructor does not flush, so what is left must be written here, while the handle
// is still open.
HandleStreamBuf::~HandleStreamBuf() { Drain(/*all=*/true); }

HandleStreamBuf::int_type HandleStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return Drain() ? 0 : traits_type::eof();
  // No put area is set up, so single characters arrive here one by one.
  buffer_.push_back(traits_type::to_char_type(c));
  if (buffer_.size() >= kBufferSize && !Drain()) return traits_type::eof();
  return c;
}

std::streamsize HandleStreamBuf::xsputn(const char* s, std::streamsize n) {
  buffer_.append(s, static_cast<size_t>(n));
  if (buffer_.size() >= kBufferSize && !Drain()) return 0;
  return n;
}

int HandleStreamBuf::sync() { return Drain() ? 0 : -1; }

bool HandleStreamBuf::Drain(bool all) {
  if (buffer_.empty()) return true;
  // A character still incomplete at the very end is written as what it is.
  const size_t take = all ? buffer_.size() : CompleteUtf8Prefix(buffer_);
  // Only the start of a character is buffered; it waits for later bytes and counts as success.
  if (take == 0) return true;
  const std::string_view text = std::string_view(buffer_).substr(0, take);
  bool ok = true;
  if (console_) {
    std::wstring wide = WideFromUtf8(text);
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (ok && left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
      DWORD written = 0;
      // A call may take fewer units than offered, so the loop advances by written; no progress
      // counts as failure, or it would never end.
      ok = ::WriteConsoleW(handle_, p, chunk, &written, nullptr) && written > 0;
      p += written;
      left -= written;
    }
  } else {
    ok = WriteBytes(WithCrLf(EncodeForCodePage(text, code_page_), &after_cr_));
  }
  // What was taken is dropped even after a failed write, so it is not sent again; an incomplete
  // tail stays to begin the next drain.
  buffer_.erase(0, take);
  return ok;
}

bool HandleStreamBuf::WriteBytes(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(handle_, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

}  // namespace ver4
