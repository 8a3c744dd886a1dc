/*
 * Turns a commit note into text and back. Encoding builds the marker and file lines first, then
 * hashes them into the closing end line. Decoding walks the text line by line, splits each with
 * Line, and accepts it only when the order, the file count and the hash agree. It fills the
 * caller's note as it goes, so the result counts only when true is returned.
 */
#include "convert/commit_note.h"

#include <charconv>

#include "convert/hex_text.h"

namespace ver4 {

namespace {

constexpr std::string_view kHeader = "ver4conv commit note 1\n";

// Bytes are taken as unsigned, so those above 0x7F are not sign-extended into the hash; the
// product wraps modulo 2^64.
uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Reads the words of one line, each separated by one blank.
class Line {
 public:
  explicit Line(std::string_view text) : rest_(text) {}

  // An empty word fails, so doubled blanks are refused. After a trailing blank done_ stays false,
  // and AtEnd() refuses the line.
  bool Word(std::string_view* word) {
    if (done_) return false;
    size_t blank = rest_.find(' ');
    *word = rest_.substr(0, blank);
    if (blank == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(blank + 1);
    }
    return !word->empty();
  }
  // The whole word must be the number: "12x", or a value too large for Int, fails.
  template <typename Int>
  bool Number(Int* value, int base = 10) {
    std::string_view w;
    if (!Word(&w)) return false;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), *value, base);
    return ec == std::errc() && end == w.data() + w.size();
  }
  // True when every word was taken.
  bool AtEnd() const { return done_; }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// A name that stands for a file in the data set's own directory and
// nothing else: no separator of any platform, no parent, no NUL.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length is given because the NUL would otherwise end the set after two characters.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string EncodeCommitNote(const CommitNote& note) {
  std::string out(kHeader);
  out += "marker " + std::to_string(note.marker_size) + " " +
         (note.marker_has_identity ? "1 " : "0 ") + std::to_string(note.marker_device) + " " +
         std::to_string(note.marker_file_id) + "\n";
  for (const NotedFile& f : note.files) {
    out += "file " + std::to_string(f.size) + " " + std::to_string(f.mtime_ns) + " " +
           HexText(f.name) + "\n";
  }
  // Hashed before the end line is begun, the same span the decoder hashes up to line_start.
  const uint64_t h = Fnv1a64(out);
  out += "end " + std::to_string(note.files.size()) + " ";
  AppendHex64(h, &out);
  out += "\n";
  return out;
}

bool DecodeCommitNote(std::string_view text, CommitNote* note) {
  *note = CommitNote();
  if (text.size() > kMaxCommitNoteBytes || text.substr(0, kHeader.size()) != kHeader) {
    return false;
  }
  size_t pos = kHeader.size();
  bool seen_marker = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;  // cut short
    const size_t line_start = pos;
    Line line(text.substr(pos, end - pos));
    pos = end + 1;
    std::string_view kind;
    if (!line.Word(&kind)) return false;
    // A second marker line matches no branch and fails in the last else, as does a file or end
    // line before the marker.
    if (kind == "marker" && !seen_marker) {
      int has_identity = 0;
      if (!line.Number(&note->marker_size) || !line.Number(&has_identity) ||
          (has_identity != 0 && has_identity != 1) || !line.Number(&note->marker_device) ||
          !line.Number(&note->marker_file_id) || !line.AtEnd()) {
        return false;
      }
      note->marker_has_identity = has_identity == 1;
      seen_marker = true;
    } else if (kind == "file" && seen_marker) {
      NotedFile f;
      std::string_view hex;
      if (!line.Number(&f.size) || !line.Number(&f.mtime_ns) || !line.Word(&hex) || !line.AtEnd() ||
          !FromHexText(hex, &f.name) || !IsPlainFileName(f.name)) {
        return false;
      }
      note->files.push_back(std::move(f));
    } else if (kind == "end" && seen_marker) {
      size_t count = 0;
      uint64_t sum = 0;
      if (!line.Number(&count) || !line.Number(&sum, 16) || !line.AtEnd()) return false;
      // The end line is the last: nothing may follow it.
      return count == note->files.size() && sum == Fnv1a64(text.substr(0, line_start)) &&
             pos == text.size();
    } else {
      return false;
    }
  }
  return false;  // no end line: the write was cut off
}

}  // namespace ver4
