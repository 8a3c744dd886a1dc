// The title block of a data set: the newer release keeps it in titl01.txt to
// titl03.txt, one value per line; the older release reads Titl1.txt (28
// lines) and Titl2.txt (15 lines) by line number.
#pragma once

#include <array>
#include <string>

#include "convert/data_set.h"

namespace ver4 {

struct TitleTable {
  static constexpr int kRows = 50;

  // T(r, c): line r (1..50) of titl0c.txt (c = 1..3), trimmed; empty cells
  // stay empty.
  const std::string& T(int r, int c) const { return cells[r][c]; }
  std::array<std::array<std::string, 4>, kRows + 1> cells;
  // True when at least one title input had content.
  bool any_input = false;
};

// Reads titl01.txt to titl03.txt of the data set into *table. The inputs
// that had content are deleted when the data set commits; empty ones go at
// once.
Status LoadTitleTable(DataSet& ds, TitleTable* table);

// Writes Titl1.txt and Titl2.txt from the table. When no title input had
// content, existing Titl1.txt and Titl2.txt (from an earlier conversion) are
// kept, and only a missing one is written from the empty table.
Status WriteTitleFiles(DataSet& ds, const TitleTable& table);

}  // namespace ver4
