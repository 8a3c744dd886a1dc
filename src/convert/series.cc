#include <string>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"
#include "records/numbers.h"

namespace ver4 {

namespace {

// Columns 1 to 3 of every series line, each with the comma after it: the line
// head, then field 3 right-justified like field 2.
void AppendSeriesHead(int64_t number, const RecordReader& in, std::string* line) {
  AppendLineHead(number, in.Field(2), line);
  AppendRightJustified(in.Field(3), 7, line);
  *line += ',';
}

// A series number as the older release reads it: two decimals, cut, in 8.
void AppendValue(const RecordReader& in, int field, std::string* line) {
  AppendDecimalField(8, in.Field(field), line);
}

}  // namespace

Status ConvertL200(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  // Kept from record to record: a line is built without an allocation.
  std::string head;
  std::string line;
  return RunRecordStep(&ds, &ctx.reader, "L200.TXT", 15, {"G9053.txt", "G9054.txt", "G9055.txt"},
                       [&](const RecordReader& in, auto out) {
                         head.clear();
                         AppendSeriesHead(++number, in, &head);
                         // Group k (fields g to g + 3) goes to file k; its third number is dropped.
                         for (int k = 0; k < 3; ++k) {
                           const int g = 4 + 4 * k;
                           line.assign(head);
                           AppendValue(in, g, &line);
                           line += ',';
                           AppendValue(in, g + 1, &line);
                           line += ',';
                           AppendValue(in, g + 3, &line);
                           out[k]->Put(line).EndLine();
                         }
                       });
}

Status ConvertL201(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  std::string head;
  std::string line;
  return RunRecordStep(&ds, &ctx.reader, "L201.TXT", 15, {"G9051.txt", "G90511.txt"},
                       [&](const RecordReader& in, auto out) {
                         // The sum goes through the number text before it is cut, so 0.7 + 0.1
                         // gives 0.80 and not 0.79.
                         const double sum = NumericValue(in.Field(2)) + NumericValue(in.Field(3));
                         head.clear();
                         AppendSeriesHead(++number, in, &head);
                         AppendDecimalField(7, sum, &head);
                         head += ',';
                         line.assign(head);
                         line += "        ,";
                         AppendValue(in, 6, &line);
                         out[0]->Put(line).EndLine();
                         line.assign(head);
                         line += "    0.00,";
                         AppendValue(in, 4, &line);
                         out[1]->Put(line).EndLine();
                       });
}

}  // namespace ver4
