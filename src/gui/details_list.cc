#include "gui/details_list.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/pending_file.h"

namespace ver4 {

namespace {

constexpr const char* kTitles[DetailsList::kColumns] = {"フォルダ", "ファイル", "理由"};
constexpr char kWarningPrefix[] = "警告: ";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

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

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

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
    r.kind = DetailRow::Kind::kWarning;
    list.Add(std::move(r));
  }
  return list;
}

void DetailsList::Add(DetailRow row) {
  order_.push_back(rows_.size());
  rows_.push_back(std::move(row));
}

std::string DetailsList::Cell(size_t i, int column) const {
  const DetailRow& r = row(i);
  if (column == kReason && r.kind == DetailRow::Kind::kWarning) return kWarningPrefix + r.reason;
  return Field(r, column);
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
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    const std::string& x = Field(rows_[a], column);
    const std::string& y = Field(rows_[b], column);
    if (x == y && column == kReason) {
      // A failure before a warning of the same words.
      return up ? rows_[a].kind < rows_[b].kind : rows_[a].kind > rows_[b].kind;
    }
    return up ? x < y : y < x;
  });
}

std::string DetailsList::CopyText(const std::vector<size_t>& shown) const {
  std::string text;
  for (int c = 0; c < kColumns; ++c) text += std::string(c ? "\t" : "") + kTitles[c];
  text += "\r\n";
  auto add = [&](size_t i) {
    for (int c = 0; c < kColumns; ++c) text += (c ? "\t" : "") + OneLine(Cell(i, c));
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
  for (int c = 0; c < kColumns; ++c) text += std::string(c ? "," : "") + kTitles[c];
  text += "\r\n";
  for (size_t i = 0; i < size(); ++i) {
    for (int c = 0; c < kColumns; ++c) text += (c ? "," : "") + CsvField(Cell(i, c));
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
