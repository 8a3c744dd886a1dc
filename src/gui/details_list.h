// What went wrong in a run, as the rows of a list: one row per failed data
// set and one per warning, each with its folder, file and reason. The
// window shows the rows; sorting, the text the clipboard gets and the CSV
// file are made here, so every platform tests them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace ver4 {

// Orders names as a user reads them: a run of digits is a number, so that
// "B-55" comes before "B-263" and "X9" before "X10"; ASCII letters in either
// case are alike. Less than, equal to or greater than 0 as `a` comes before,
// with or after `b`. Texts that read alike ("B-05" and "B-5") are then
// ordered by their bytes, so that the order is the same every time.
int CompareNatural(std::string_view a, std::string_view b);

struct DetailRow {
  enum class Kind { kFailure, kWarning };
  Kind kind = Kind::kFailure;
  std::string folder;
  std::string file;
  std::string reason;
};

class DetailsList {
 public:
  enum Column : int { kFolder = 0, kFile = 1, kReason = 2 };
  static constexpr int kColumns = 3;
  // The column titles, in column order.
  static const char* ColumnTitle(int column);

  DetailsList() = default;
  // The rows of a run: a run that could not start, the failed data sets in
  // run order, then the warnings of the start-up (`startup`), of the scan,
  // and of the data sets (`data_set_warnings`, in run order).
  static DetailsList FromRun(const std::vector<Warning>& startup, const RunReport& report,
                             std::vector<DetailRow> data_set_warnings);

  void Add(DetailRow row);
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }
  // Row `i` in the order shown.
  const DetailRow& row(size_t i) const { return rows_[order_[i]]; }
  // The text of a cell as shown: a file in the row's folder by its name
  // alone (the folder is beside it), a warning's reason saying it is one.
  std::string Cell(size_t i, int column) const;
  // What the pointer resting on row `i` shows: the whole text of each cell
  // that its column is too narrow for (`cut`), a line each under the
  // column's title; empty when no cell is cut.
  std::string TipText(size_t i, const std::array<bool, kColumns>& cut) const;
  // The widths of the columns of a list `room` pixels wide, where column c
  // needs wanted[c] to show its widest cell whole. The folder and the file
  // get what they need, each up to a share of the room; the reason, the
  // text a user reads, gets the rest, never less than `least`.
  static std::array<int, kColumns> ColumnWidths(int room, const std::array<int, kColumns>& wanted,
                                                int least);
  size_t failures() const;

  // Sorts by `column`, ascending, as CompareNatural orders the cells; the
  // column already sorted by turns to descending, and back. Rows that
  // compare equal keep their run order.
  void SortBy(int column);
  // -1 while the rows are in run order.
  int sort_column() const { return sort_column_; }
  bool ascending() const { return ascending_; }

  // The rows `shown` (indices in the order shown; all rows when empty) as
  // tab-separated lines under a line of column titles, CR LF after each,
  // for a spreadsheet or a mail. A tab or line break inside a cell becomes a
  // blank, so that every row stays one line of three cells.
  std::string CopyText(const std::vector<size_t>& shown) const;
  // Every row, in the order shown, as a CSV file that spreadsheets open as
  // Japanese text: UTF-8 with a byte-order mark, CR LF, quoted where a cell
  // holds a comma, a quote or a line break.
  std::string CsvText() const;
  // Writes CsvText() to `path`: under a temporary name first, so that a
  // file that was there is replaced only by a complete one.
  Status SaveCsv(FileSystem* fs, const std::string& path) const;

 private:
  std::vector<DetailRow> rows_;  // in run order
  std::vector<size_t> order_;    // the order shown: indices into rows_
  int sort_column_ = -1;
  bool ascending_ = true;
};

}  // namespace ver4
