#include <string>
#include <vector>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"
#include "records/numbers.h"

namespace ver4 {

namespace {

// The trimmed texts of the first `wanted` slots among fields first..last that
// are filled in (not blank once trimmed); empty texts for slots not found.
std::vector<std::string> FilledSlots(const RecordReader& in, int first, int last, size_t wanted) {
  std::vector<std::string> found;
  for (int f = first; f <= last && found.size() < wanted; ++f) {
    std::string text = Trim(in.Field(f));
    if (!text.empty()) found.push_back(std::move(text));
  }
  found.resize(wanted);
  return found;
}

}  // namespace

Status ConvertX7(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, &ctx.reader, "X7.TXT", 68, {"N7.txt"}, [&](const RecordReader& in, auto out) {
        const std::vector<std::string> code = FilledSlots(in, 9, 28, 1);
        const std::vector<std::string> values = FilledSlots(in, 49, 68, 2);
        ++number;
        out[0]->Put(RightJustify(FormatPattern(static_cast<double>(number), "##0"), 3)).Put(",");
        out[0]->Put(LeftJustify(in.Field(2), 6)).Put(",");
        out[0]->Put(RightJustify(code[0], 2)).Put(",");
        out[0]->Put(RightJustify(FormatPattern(in.Field(5), "###0.00"), 7)).Put(",");
        out[0]->Put(RightJustify(FormatPattern(in.Field(6), "###0.00"), 7)).Put(",");
        out[0]->Put(LeftJustify(values[0], 8)).Put(",");
        out[0]->Put(LeftJustify(values[1], 8)).EndLine();
      });
}

}  // namespace ver4
