#include "convert/title_files.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.h"
#include "records/numbers.h"
#include "records/text_reader.h"

namespace ver4 {

namespace {

constexpr std::string_view kInputNames[] = {"titl01.txt", "titl02.txt", "titl03.txt"};
constexpr std::string_view kTitl1 = "Titl1.txt";
constexpr std::string_view kTitl2 = "Titl2.txt";

// How one line of an older-release title file is made from the table.
enum class Kind {
  kWrap,     // piece `piece` of the byte-wise wrap of T(r, c) at `width` bytes
  kAsIs,     // T(r, c) unchanged
  kRight,    // T(r, c) right-justified in `width` characters
  kNumber,   // the numeric value of T(r, c) by `pattern`, right-justified in `width`
  kLiteral,  // `pattern` itself
};

struct LineLayout {
  Kind kind;
  int r = 0;
  int c = 0;
  size_t width = 0;
  size_t piece = 1;
  std::string_view pattern = {};
};

constexpr LineLayout Wrap(int r, int c, size_t width, size_t piece = 1) {
  return {Kind::kWrap, r, c, width, piece};
}
constexpr LineLayout AsIs(int r, int c) { return {Kind::kAsIs, r, c}; }
constexpr LineLayout Right(int r, int c, size_t width) { return {Kind::kRight, r, c, width}; }
constexpr LineLayout Number(int r, std::string_view pattern, size_t width) {
  return {Kind::kNumber, r, 2, width, 1, pattern};
}
constexpr LineLayout Literal(std::string_view text) { return {Kind::kLiteral, 0, 0, 0, 1, text}; }

// The older release reads these files by line number, so each entry stands
// for the line of that number (counted from 1).
constexpr LineLayout kTitl1Lines[] = {
    Wrap(1, 1, 60, 1),          // 1
    Wrap(1, 1, 60, 2),          // 2
    Wrap(3, 1, 20),             // 3
    Wrap(2, 1, 60),             // 4
    Wrap(1, 2, 16),             // 5
    Wrap(10, 1, 30, 1),         // 6
    Wrap(10, 1, 30, 2),         // 7
    Literal("     "),           // 8
    Literal("     "),           // 9
    AsIs(4, 1),                 // 10
    AsIs(5, 1),                 // 11
    AsIs(6, 1),                 // 12
    AsIs(7, 1),                 // 13
    AsIs(8, 1),                 // 14
    AsIs(9, 1),                 // 15
    AsIs(17, 2),                // 16
    Number(19, "####0.00", 8),  // 17
    AsIs(21, 2),                // 18
    Number(23, "####0.00", 8),  // 19
    Wrap(21, 1, 16),            // 20
    Wrap(22, 1, 16),            // 21
    Wrap(16, 2, 16),            // 22
    Wrap(15, 2, 16),            // 23
    Wrap(28, 2, 24),            // 24
    Wrap(29, 2, 24),            // 25
    Wrap(30, 2, 24),            // 26
    AsIs(31, 2),                // 27
    Wrap(23, 1, 16),            // 28
};

constexpr LineLayout kTitl2Lines[] = {
    Wrap(17, 1, 50, 1),         // 1
    Wrap(17, 1, 50, 2),         // 2
    Wrap(18, 1, 40),            // 3
    Right(19, 1, 12),           // 4
    Right(11, 1, 3),            // 5
    Right(12, 1, 3),            // 6
    Right(13, 1, 5),            // 7
    Right(14, 1, 3),            // 8
    Right(15, 1, 3),            // 9
    Right(16, 1, 5),            // 10
    Number(20, "####0.00", 8),  // 11
    Number(25, "###0.00", 7),   // 12
    Number(26, "###0.00", 7),   // 13
    Number(27, "###0.00", 7),   // 14
    Right(20, 1, 12),           // 15
};

static_assert(std::size(kTitl1Lines) == 28);
static_assert(std::size(kTitl2Lines) == 15);

std::string LineText(const TitleTable& table, const LineLayout& layout) {
  switch (layout.kind) {
    case Kind::kWrap: {
      std::vector<std::string> pieces =
          WrapBytes(table.T(layout.r, layout.c), layout.width, layout.piece);
      // A text that fits in fewer pieces has an empty line for the missing one.
      return layout.piece <= pieces.size() ? pieces[layout.piece - 1] : std::string();
    }
    case Kind::kAsIs:
      return table.T(layout.r, layout.c);
    case Kind::kRight:
      return RightJustify(table.T(layout.r, layout.c), layout.width);
    case Kind::kNumber:
      return RightJustify(FormatPattern(NumericValue(table.T(layout.r, layout.c)), layout.pattern),
                          layout.width);
    case Kind::kLiteral:
      return std::string(layout.pattern);
  }
  return std::string();
}

Status WriteLines(DataSet& ds, std::string_view name, const TitleTable& table,
                  std::span<const LineLayout> lines) {
  OutputFile* out = nullptr;
  Status s = ds.CreateOutput(name, &out);
  if (!s.ok()) return s;
  for (const LineLayout& layout : lines) out->Put(LineText(table, layout)).EndLine();
  return out->out().Flush();
}

}  // namespace

Status LoadTitleTable(DataSet& ds, TitleTable* table) {
  *table = TitleTable();
  for (int c = 1; c <= 3; ++c) {
    std::string_view name = kInputNames[c - 1];
    TextReader in;
    bool present = false;
    Status s = ds.OpenTextInput(name, &in, &present);
    if (!s.ok()) return s;
    if (!present) continue;  // absent, or empty and already deleted
    table->any_input = true;

    int count = 0;
    std::string line;
    // A single byte left after the last line end is an end mark, not a line.
    while (in.remaining() >= 2) {
      if (!in.ReadLine(&line)) break;
      ++count;
      if (count > TitleTable::kRows) break;  // the older release has no room for more
      table->cells[count][c] = Trim(line);
    }
    if (!in.status().ok()) return in.status();
    in.Close();
    // Deleted only once Titl1.txt and Titl2.txt are in place, so a data set
    // that fails keeps its title block.
    ds.ConsumeAtCommit(name);
  }
  return Status::Ok();
}

Status WriteTitleFiles(DataSet& ds, const TitleTable& table) {
  const std::pair<std::string_view, std::span<const LineLayout>> files[] = {
      {kTitl1, kTitl1Lines},
      {kTitl2, kTitl2Lines},
  };
  for (const auto& [name, lines] : files) {
    // Without title inputs the table is empty: a title file written by an
    // earlier conversion holds the only copy of the title block, so it stays
    // as it is.
    if (!table.any_input && ds.HasInput(name)) continue;
    Status s = WriteLines(ds, name, table, lines);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace ver4
