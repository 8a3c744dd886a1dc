#include <windows.h>

#include <algorithm>

#include "platform/console_output.h"
#include "platform/wide_text.h"

namespace ver4 {

namespace {

constexpr size_t kBufferSize = 4096;

// The number of bytes of a UTF-8 character whose first byte is `lead`; 1 for
// a byte that cannot start one (it is written as it is, or as U+FFFD).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

size_t CompleteUtf8Prefix(std::string_view utf8) {
  // A character has at most 4 bytes: look for its start among the last 3.
  size_t n = utf8.size();
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    unsigned char c = static_cast<unsigned char>(utf8[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    return SequenceLength(c) > back ? n - back : n;
  }
  return n;
}

HandleStreamBuf::HandleStreamBuf(void* handle) : handle_(handle) {
  DWORD mode = 0;
  console_ = ::GetConsoleMode(handle_, &mode) != 0;
  buffer_.reserve(kBufferSize);
}

HandleStreamBuf::~HandleStreamBuf() {
  Drain();
  // A character still incomplete at the end is written as what it is.
  if (!buffer_.empty()) {
    std::string rest = std::move(buffer_);
    buffer_.clear();
    if (console_) {
      std::wstring wide = WideFromUtf8(rest);
      DWORD written = 0;
      ::WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      DWORD written = 0;
      ::WriteFile(handle_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
    }
  }
}

HandleStreamBuf::int_type HandleStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return Drain() ? 0 : traits_type::eof();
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

bool HandleStreamBuf::Drain() {
  if (buffer_.empty()) return true;
  size_t take = console_ ? CompleteUtf8Prefix(buffer_) : buffer_.size();
  if (take == 0) return true;
  bool ok = true;
  if (console_) {
    std::wstring wide = WideFromUtf8(std::string_view(buffer_).substr(0, take));
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (ok && left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
      DWORD written = 0;
      ok = ::WriteConsoleW(handle_, p, chunk, &written, nullptr) && written > 0;
      p += written;
      left -= written;
    }
  } else {
    const char* p = buffer_.data();
    size_t left = take;
    while (ok && left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1 << 20));
      DWORD written = 0;
      ok = ::WriteFile(handle_, p, chunk, &written, nullptr) && written > 0;
      p += written;
      left -= written;
    }
  }
  buffer_.erase(0, take);
  return ok;
}

}  // namespace ver4
