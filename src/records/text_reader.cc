#include "records/text_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace ver4 {

namespace {

// Lambdas rather than functions, so that every scan is compiled with its own
// test inline.
constexpr auto IsLineEnd = [](unsigned char b) { return b == '\r' || b == '\n'; };
constexpr auto EndsUnquoted = [](unsigned char b) { return b == ',' || b == '\r' || b == '\n'; };

// What each byte is to an unquoted field, looked up once per byte.
enum ByteKind : unsigned char { kOther, kBlankByte, kLead, kEndsField, kQuote };
constexpr std::array<ByteKind, 256> kUnquoted = [] {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    kinds[c] = sjis::IsLeadByte(c) ? kLead
               : EndsUnquoted(c)   ? kEndsField
               : c == ' '          ? kBlankByte
               : c == '"'          ? kQuote
                                   : kOther;
  }
  return kinds;
}();

}  // namespace

Status MemoryFile::ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) {
  *got = 0;
  if (offset >= bytes_.size()) return Status::Ok();
  size_t take = std::min<uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buf, bytes_.data() + offset, take);
  *got = take;
  return Status::Ok();
}

void TextReader::Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path) {
  file_ = std::move(file);
  path_ = std::move(path);
  size_ = size;
  consumed_ = 0;
  // Small files get a small buffer; the buffer is never cleared first.
  size_t want = static_cast<size_t>(std::min<uint64_t>(size, kBufferSize));
  if (buffer_size_ < want) {
    buffer_.reset(new char[want]);
    buffer_size_ = want;
  }
  buffer_offset_ = 0;
  buffer_len_ = 0;
  status_ = Status::Ok();
}

void TextReader::Close() {
  file_.reset();
  size_ = 0;
  consumed_ = 0;
  buffer_len_ = 0;
}

bool TextReader::Fill(uint64_t at) {
  if (file_ == nullptr || at >= size_ || !status_.ok()) return false;
  buffer_offset_ = at;
  buffer_len_ = 0;
  size_t got = 0;
  Status s = file_->ReadAt(at, buffer_size_, buffer_.get(), &got);
  if (!s.ok()) {
    status_ = s;
    return false;
  }
  if (got == 0) {
    // The file became shorter than it was when opened: what is gone is the end.
    size_ = at;
    return false;
  }
  // What the file gained since it was opened is not read.
  buffer_len_ = static_cast<size_t>(std::min<uint64_t>(got, size_ - at));
  return true;
}

template <typename Stop, typename Visit>
uint64_t TextReader::Scan(uint64_t at, uint64_t limit, Stop stop, Visit visit) {
  while (at < limit) {
    if (!Buffered(at) && !Fill(at)) break;
    const auto* buf = reinterpret_cast<const unsigned char*>(buffer_.get());
    const uint64_t base = buffer_offset_;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer_len_, limit - base));
    size_t i = static_cast<size_t>(at - base);
    while (i < n) {
      const unsigned char c = buf[i];
      if (sjis::IsLeadByte(c)) {
        if (i + 1 >= buffer_len_) break;
        visit(base + i, c, 2);
        i += 2;
        continue;
      }
      if (stop(c)) return base + i;
      visit(base + i, c, 1);
      ++i;
    }
    at = base + i;
    if (i < n) {
      // A lead byte ends the buffer: it pairs with the next byte of the file
      // when there is one.
      const unsigned char lead = buf[i];
      const size_t len = ByteAt(at + 1) >= 0 ? 2 : 1;
      visit(at, lead, len);
      at += len;
    }
  }
  return at;
}

bool TextReader::TakeRange(uint64_t from, uint64_t to, std::string* out) {
  const size_t kept = out->size();
  try {
    if (to <= from) return true;
    if (Buffered(from) && Buffered(to - 1)) {
      out->append(buffer_.get() + (from - buffer_offset_), static_cast<size_t>(to - from));
      return true;
    }
    // The range runs beyond the buffer: read it straight into the string, so
    // that a long field is held once and never grown by copying.
    out->resize(kept + static_cast<size_t>(to - from));
    size_t done = 0;
    while (kept + done < out->size()) {
      size_t got = 0;
      Status s =
          file_->ReadAt(from + done, out->size() - kept - done, out->data() + kept + done, &got);
      if (!s.ok()) {
        status_ = s;
        out->resize(kept);
        return false;
      }
      if (got == 0) {
        size_ = from + done;
        out->resize(kept + done);
        break;
      }
      done += got;
    }
    return true;
  } catch (const std::bad_alloc&) {
    out->resize(kept);
    const uint64_t line = LineAt(from + 1);
    status_ = Status::IoError(
        path_, std::to_string(line) + " 行目が大きすぎて、メモリに読み込めませんでした");
    return false;
  }
}

void TextReader::SkipLineEnd() {
  int b = ByteAt(consumed_);
  if (b == '\r') {
    ++consumed_;
    if (ByteAt(consumed_) == '\n') ++consumed_;
  } else if (b == '\n') {
    ++consumed_;
  }
}

uint64_t TextReader::LineAt(uint64_t position) {
  uint64_t line = 1;
  bool after_cr = false;
  Scan(
      0, position > 0 ? position - 1 : 0, [](unsigned char) { return false; },
      [&](uint64_t, unsigned char c, size_t len) {
        if (len == 1 && c == '\n') {
          if (!after_cr) ++line;  // CR LF ends one line
          after_cr = false;
        } else {
          after_cr = len == 1 && c == '\r';
          if (after_cr) ++line;
        }
      });
  return line;
}

bool TextReader::ReadField(std::string* out) {
  std::string field;
  if (!AppendField(&field)) return false;
  *out = std::move(field);
  return true;
}

// One field of FieldInBuffer's kind at buf[*pos], of a buffer of n bytes
// that ends the file when `last_in_file`: on success *field views it and
// *pos is past its delimiter. Inline in both callers, so that a record of
// many fields is read in one loop with the buffer's state in registers.
inline bool FieldAt(const char* data, size_t n, bool last_in_file, size_t* pos,
                    std::string_view* field) {
  const auto* buf = reinterpret_cast<const unsigned char*>(data);
  const size_t begin = *pos;
  if (begin >= n) return false;
  const ByteKind first = kUnquoted[buf[begin]];
  if (first == kBlankByte || first == kQuote) return false;
  size_t i = begin;
  size_t last = begin;  // the end of the last character that is not a blank
  while (i < n) {
    const unsigned char kind = kUnquoted[buf[i]];
    if (kind == kOther) {
      last = ++i;
    } else if (kind == kBlankByte) {
      ++i;
    } else if (kind == kLead) {
      if (i + 1 >= n) return false;  // its second byte is beyond the buffer
      i += 2;
      last = i;
    } else {
      break;
    }
  }
  // The delimiter after it, as SkipLineEnd would take it. A field that runs
  // to the end of the buffer may go on in the file, and a CR that is the
  // last byte of the buffer may have its LF beyond.
  size_t after = i;
  if (i < n) {
    after = i + 1;
    if (buf[i] == '\r') {
      if (i + 1 < n) {
        if (buf[i + 1] == '\n') ++after;
      } else if (!last_in_file) {
        return false;
      }
    }
  } else if (!last_in_file) {
    return false;
  }
  *field = std::string_view(data + begin, last - begin);
  *pos = after;
  return true;
}

bool TextReader::FieldInBuffer(std::string_view* field) {
  if (!Buffered(consumed_)) return false;
  size_t pos = static_cast<size_t>(consumed_ - buffer_offset_);
  if (!FieldAt(buffer_.get(), buffer_len_, buffer_offset_ + buffer_len_ >= size_, &pos, field)) {
    return false;
  }
  consumed_ = buffer_offset_ + pos;
  return true;
}

bool TextReader::FieldsInBuffer(std::span<std::string_view> fields) {
  if (!Buffered(consumed_)) return fields.empty();
  const char* data = buffer_.get();
  const size_t n = buffer_len_;
  const bool last_in_file = buffer_offset_ + n >= size_;
  size_t pos = static_cast<size_t>(consumed_ - buffer_offset_);
  for (std::string_view& field : fields) {
    if (!FieldAt(data, n, last_in_file, &pos, &field)) return false;
  }
  consumed_ = buffer_offset_ + pos;
  return true;
}

bool TextReader::AppendField(std::string* out) {
  if (ByteAt(consumed_) < 0) return false;
  // Most fields are short, unquoted and wholly in the buffer: they are taken
  // in one pass over it, and so are empty ones. The others are read below.
  std::string_view field;
  const uint64_t from = consumed_;
  if (FieldInBuffer(&field)) {
    try {
      out->append(field);
    } catch (const std::bad_alloc&) {
      const uint64_t line = LineAt(from + 1);
      status_ = Status::IoError(
          path_, std::to_string(line) + " 行目が大きすぎて、メモリに読み込めませんでした");
      return false;
    }
    return true;
  }
  while (ByteAt(consumed_) == ' ') ++consumed_;

  const size_t kept = out->size();
  if (ByteAt(consumed_) == '"') {
    const uint64_t start = ++consumed_;
    uint64_t end = ScanTo(start, [](unsigned char c) { return c == '"' || IsLineEnd(c); });
    if (!status_.ok()) return false;
    int stop = ByteAt(end);
    if (stop >= 0 && stop != '"') {
      // A line end inside the quotes: the field runs across it when its
      // closing quote comes later in the file, else it ends with its line.
      const uint64_t line_end = end;
      end = ScanTo(line_end, [](unsigned char c) { return c == '"'; });
      if (!status_.ok()) return false;
      stop = ByteAt(end);
      if (stop != '"') end = line_end;
    }
    if (!TakeRange(start, end, out)) return false;
    consumed_ = end;
    if (stop == '"') {
      // Whatever follows the closing quote up to the delimiter is dropped.
      consumed_ = ScanTo(consumed_ + 1, EndsUnquoted);
      if (!status_.ok()) {
        out->resize(kept);
        return false;
      }
    }
  } else {
    uint64_t last = consumed_;  // the end of the last character that is not a blank
    const uint64_t end = Scan(consumed_, UINT64_MAX, EndsUnquoted,
                              [&last](uint64_t at, unsigned char c, size_t len) {
                                if (len != 1 || c != ' ') last = at + len;
                              });
    if (!status_.ok()) return false;
    if (!TakeRange(consumed_, last, out)) return false;
    consumed_ = end;
  }

  if (ByteAt(consumed_) == ',') {
    ++consumed_;
  } else {
    SkipLineEnd();
  }
  if (!status_.ok()) {
    out->resize(kept);
    return false;
  }
  return true;
}

bool TextReader::ReadLine(std::string* out) {
  if (ByteAt(consumed_) < 0) return false;
  const uint64_t end = ScanTo(consumed_, IsLineEnd);
  if (!status_.ok()) return false;
  std::string line;
  if (!TakeRange(consumed_, end, &line)) return false;
  consumed_ = end;
  SkipLineEnd();
  if (!status_.ok()) return false;
  *out = std::move(line);
  return true;
}

}  // namespace ver4
