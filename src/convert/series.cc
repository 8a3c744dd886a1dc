#include <string>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"
#include "records/numbers.h"

namespace ver4 {

namespace {

// A series number as the older release reads it: two decimals, cut, in 8.
std::string ValueText(const RecordReader& in, int field) {
  return DecimalField(8, NumericValue(in.Field(field)));
}

// Columns 1 to 3 of every series line, each with the comma after it: the line
// head, then field 3 right-justified like field 2.
std::string SeriesHead(int64_t number, const RecordReader& in) {
  return LineHead(number, in.Field(2)) + RightJustify(in.Field(3), 7) + ",";
}

}  // namespace

Status ConvertL200(ConvertContext&, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, "L200.TXT", 15, {"G9053.txt", "G9054.txt", "G9055.txt"},
      [&](const RecordReader& in, auto out) {
        const std::string head = SeriesHead(++number, in);
        // Group k (fields g to g + 3) goes to file k; its third number is dropped.
        for (int k = 0; k < 3; ++k) {
          const int g = 4 + 4 * k;
          out[k]->Put(head).Put(ValueText(in, g)).Put(",");
          out[k]->Put(ValueText(in, g + 1)).Put(",").Put(ValueText(in, g + 3)).EndLine();
        }
      });
}

Status ConvertL201(ConvertContext&, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, "L201.TXT", 15, {"G9051.txt", "G90511.txt"}, [&](const RecordReader& in, auto out) {
        // The sum goes through the number text before it is cut, so 0.7 + 0.1
        // gives 0.80 and not 0.79.
        const double sum = NumericValue(in.Field(2)) + NumericValue(in.Field(3));
        const std::string head = SeriesHead(++number, in) + DecimalField(7, sum) + ",";
        out[0]->Put(head).Put("        ,").Put(ValueText(in, 6)).EndLine();
        out[1]->Put(head).Put("    0.00,").Put(ValueText(in, 4)).EndLine();
      });
}

}  // namespace ver4
