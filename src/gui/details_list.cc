#include "gui/details_list.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/path.h"
#include "platform/pending_file.h"

namespace ver4 {

namespace {

constexpr const char* kTitles[DetailsList::kColumns] = {"フォルダ", "ファイル", "理由"};
constexpr char kWarningPrefix[] = "警告: ";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Returns a reference into the row, so comparisons copy no strings. Any column but the first two
// yields the reason; callers check the range where it matters.
const std::string& Field(const DetailRow& r, int column) {
  switch (column) {
    case DetailsList::kFolder:
      return r.folder;
    case DetailsList::kFile:
      return r.file;
    default:
      return r.reason;
  }
}

// The file of a row as shown: below the row's folder, the part after it;
// anywhere else (a master, a setting), the whole path.
std::string ShownFile(const DetailRow& r) {
  const std::string& folder = r.folder;
  const std::string& file = r.file;
  if (folder.empty() || file.size() <= folder.size() ||
      file.compare(0, folder.size(), folder) != 0) {
    return file;
  }
  size_t name = folder.size();
  // "/" (the POSIX root) and "C:\" end in their separator; "C:" and any
  // other folder are followed by one.
  if (!EndsWithSeparator(folder)) {
    if (!IsPathSeparator(file[name])) return file;  // "D:\A-10" is not in "D:\A-1"
    ++name;
  }
  return name < file.size() ? file.substr(name) : file;
}

// What a column sorts by: the file as shown, the reason without the mark
// of a warning (a failure and a warning of the same words stand together).
std::string SortKey(const DetailRow& r, int column) {
  return column == DetailsList::kFile ? ShownFile(r) : Field(r, column);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int Sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Quotes inside a quoted cell are doubled: say "hi" becomes "say ""hi""". Line breaks stay as they
// are within the quotes.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

int CompareNatural(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Numbers of any length: without their leading zeros, the longer is
      // the greater, and of two as long the digits decide.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      size_t end_a = i;
      size_t end_b = j;
      while (end_a < a.size() && IsDigit(a[end_a])) ++end_a;
      while (end_b < b.size() && IsDigit(b[end_b])) ++end_b;
      if (end_a - i != end_b - j) return end_a - i < end_b - j ? -1 : 1;
      const int digits = a.substr(i, end_a - i).compare(b.substr(j, end_b - j));
      if (digits != 0) return Sign(digits);
      i = end_a;
      j = end_b;
      continue;
    }
    // Bytes otherwise: UTF-8 keeps the order of the characters.
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return Sign(a.compare(b));
}

const char* DetailsList::ColumnTitle(int column) {
  return column >= 0 && column < kColumns ? kTitles[column] : "";
}

DetailsList DetailsList::FromRun(const std::vector<Warning>& startup, const RunReport& report,
                                 std::vector<DetailRow> data_set_warnings) {
  DetailsList list;
  if (!report.error.ok()) {
    list.Add({DetailRow::Kind::kFailure, "", report.error.file(), report.error.reason()});
  }
  for (const DataSetResult& d : report.failures) {
    list.Add({DetailRow::Kind::kFailure, DisplayPath(d.dir), d.error.file(), d.error.reason()});
  }
  for (const Warning& w : startup) {
    list.Add({DetailRow::Kind::kWarning, "", w.file, w.message});
  }
  for (const Warning& w : report.warnings) {
    list.Add({DetailRow::Kind::kWarning, "", w.file, w.message});
  }
  for (DetailRow& r : data_set_warnings) {
    // Overrides whatever kind the caller set; a row left at the default would count as a failure
    // and lose its prefix.
    r.kind = DetailRow::Kind::kWarning;
    list.Add(std::move(r));
  }
  return list;
}

void DetailsList::Add(DetailRow row) {
  // Must come before the push below: the size is then the new row's index. After a sort, a new row
  // shows last until the next SortBy.
  order_.push_back(rows_.size());
  rows_.push_back(std::move(row));
}

std::string DetailsList::Cell(size_t i, int column) const {
  const DetailRow& r = row(i);
  if (column == kReason && r.kind == DetailRow::Kind::kWarning) return kWarningPrefix + r.reason;
  if (column == kFile) return ShownFile(r);
  return Field(r, column);
}

std::string DetailsList::TipText(size_t i, const std::array<bool, kColumns>& cut) const {
  std::string text;
  for (int c = 0; c < kColumns; ++c) {
    if (!cut[static_cast<size_t>(c)]) continue;
    if (!text.empty()) text += "\r\n";
    text += kTitles[c];
    text += ": ";
    text += OneLine(Cell(i, c));
  }
  return text;
}

std::array<int, DetailsList::kColumns> DetailsList::ColumnWidths(
    int room, const std::array<int, kColumns>& wanted, int least) {
  std::array<int, kColumns> widths;
  // A long folder or a master's whole path must not squeeze the reason out
  // of view: what does not fit is shown whole when the pointer rests on it.
  widths[kFolder] = std::min(wanted[kFolder], room * 2 / 5);
  widths[kFile] = std::min(wanted[kFile], room / 4);
  widths[kReason] = std::max(least, room - widths[kFolder] - widths[kFile]);
  return widths;
}

size_t DetailsList::failures() const {
  return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(), [](const DetailRow& r) {
    return r.kind == DetailRow::Kind::kFailure;
  }));
}

void DetailsList::SortBy(int column) {
  if (column < 0 || column >= kColumns) return;
  ascending_ = column == sort_column_ ? !ascending_ : true;
  sort_column_ = column;
  // From run order each time, so that equal cells keep it either way.
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  const bool up = ascending_;
  std::vector<std::string> keys;
  keys.reserve(rows_.size());
  for (const DetailRow& r : rows_) keys.push_back(SortKey(r, column));
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    const int order = CompareNatural(keys[a], keys[b]);
    if (order == 0 && column == kReason) {
      // A failure before a warning of the same words.
      return up ? rows_[a].kind < rows_[b].kind : rows_[a].kind > rows_[b].kind;
    }
    return up ? order < 0 : order > 0;
  });
}

std::string DetailsList::CopyText(const std::vector<size_t>& shown) const {
  std::string text;
  // A cell at a time, never a sum of texts: GCC's range analysis of such
  // sums warns falsely.
  for (int c = 0; c < kColumns; ++c) {
    if (c > 0) text += '\t';
    text += kTitles[c];
  }
  text += "\r\n";
  auto add = [&](size_t i) {
    for (int c = 0; c < kColumns; ++c) {
      if (c > 0) text += '\t';
      text += OneLine(Cell(i, c));
    }
    text += "\r\n";
  };
  if (shown.empty()) {
    for (size_t i = 0; i < size(); ++i) add(i);
  } else {
    for (size_t i : shown) {
      if (i < size()) add(i);
    }
  }
  return text;
}

std::string DetailsList::CsvText() const {
  std::string text = kByteOrderMark;
  for (int c = 0; c < kColumns; ++c) {
    if (c > 0) text += ',';
    text += kTitles[c];
  }
  text += "\r\n";
  for (size_t i = 0; i < size(); ++i) {
    for (int c = 0; c < kColumns; ++c) {
      if (c > 0) text += ',';
      text += CsvField(Cell(i, c));
    }
    text += "\r\n";
  }
  return text;
}

Status DetailsList::SaveCsv(FileSystem* fs, const std::string& path) const {
  std::unique_ptr<PendingFile> file;
  Status s = PendingFile::CreateBeside(fs, path, &file, TempUse::kStandalone);
  if (s.ok()) s = file->Append(CsvText());
  if (s.ok()) s = file->Finish();
  if (s.ok()) s = file->MoveIntoPlace();
  return s;
}

}  // namespace ver4
