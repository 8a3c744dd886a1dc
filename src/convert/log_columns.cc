// The log column files: X4, X11, X3, X12, X120 and X5 into the older
// release's N4, N11, N3 and N3_1, N12, G101 and N5 (with the X5 header files).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"
#include "records/numbers.h"

namespace ver4 {

namespace {

// The KONNYU code as the older release reads it: two digits ("05"), or "oo"
// for a name the table does not hold.
std::string KonnyuCode(const KonnyuTable& table, std::string_view name) {
  const std::optional<int16_t> code = table.Lookup(name);
  if (!code.has_value()) return "oo";
  const std::string text = "00" + PlainNumberText(*code);
  return text.substr(text.size() - 2);
}

// A depth or number column: two decimals, right-justified in 7.
void AppendDepthColumn(std::string_view field, std::string* line) {
  AppendRightJustified(FormatPattern(field, "###0.00"), 7, line);
}

// X12 and X120: the text is cut into 30-byte pieces, one numbered line each;
// only the first line carries the depth.
Status ConvertTextPieces(ConvertContext& ctx, DataSet& ds, std::string_view input,
                         std::string_view output) {
  int64_t number = 0;
  std::string line;  // kept from piece to piece: a line is built without an allocation
  return RunRecordStep(&ds, &ctx.reader, input, 3, {output}, [&](const RecordReader& in, auto out) {
    // Piece by piece, so that a long text is never held a second time.
    WrapCursor pieces(in.Field(3), 30);
    std::string_view piece;
    bool first = true;
    while (pieces.Next(&piece)) {
      line.clear();
      AppendNumberField(++number, &line);
      line += ',';
      if (first) {
        AppendDepthColumn(in.Field(2), &line);
      } else {
        line += "       ";
      }
      line += ",\"";
      out[0]->Put(line).Put(piece);
      line.assign(pieces.pad(), ' ');
      line += '"';
      out[0]->Put(line).EndLine();
      first = false;
    }
  });
}

// Copies header file `from` of X5.TXT to `to` when it has content; `from`
// goes once the outputs are in place.
Status MoveHeader(DataSet& ds, std::string_view from, std::string_view to) {
  if (ds.InputSize(from) == 0) return Status::Ok();
  Status s = ds.CopyToOutput(from, to);
  if (s.ok()) ds.ConsumeAtCommit(from);
  return s;
}

}  // namespace

// Each step builds its lines in one string kept from record to record, so
// that a record allocates nothing once the string has grown to a line.

Status ConvertX4(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  std::string line;
  return RunRecordStep(&ds, &ctx.reader, "X4.TXT", 5, {"N4.txt"},
                       [&](const RecordReader& in, auto out) {
                         line.clear();
                         AppendLineHead(++number, in.Field(2), &line);
                         line += "   0.00,";
                         line += KonnyuCode(ctx.konnyu, in.Field(5));
                         out[0]->Put(line).EndLine();
                       });
}

Status ConvertX11(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  std::string line;
  return RunRecordStep(&ds, &ctx.reader, "X11.TXT", 5, {"N11.txt"},
                       [&](const RecordReader& in, auto out) {
                         line.clear();
                         AppendNumberField(++number, &line);
                         line += ',';
                         AppendDepthColumn(in.Field(2), &line);
                         line += ',';
                         AppendRightJustified(FormatPattern(in.Field(3), "###"), 3, &line);
                         line += ',';
                         AppendLeftJustified(in.Field(5), 20, &line);
                         out[0]->Put(line).EndLine();
                       });
}

Status ConvertX3(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  std::string head;
  std::string line;
  return RunRecordStep(&ds, &ctx.reader, "X3.TXT", 7, {"N3.txt", "N3_1.txt"},
                       [&](const RecordReader& in, auto out) {
                         head.clear();
                         AppendLineHead(++number, in.Field(2), &head);
                         line.assign(head);
                         AppendLeftJustified(in.Field(3), 6, &line);
                         line += ',';
                         AppendLeftJustified(in.Field(5), 6, &line);
                         out[0]->Put(line).EndLine();
                         out[1]->Put(head).Put(TrimmedView(in.Field(7))).EndLine();
                       });
}

Status ConvertX12(ConvertContext& ctx, DataSet& ds) {
  return ConvertTextPieces(ctx, ds, "X12.TXT", "N12.txt");
}

Status ConvertX120(ConvertContext& ctx, DataSet& ds) {
  return ConvertTextPieces(ctx, ds, "X120.TXT", "G101.txt");
}

Status ConvertX5(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  bool ran = false;
  std::string line;
  Status s = RunRecordStep(
      &ds, &ctx.reader, "X5.TXT", 11, {"N5.txt"},
      [&](const RecordReader& in, auto out) {
        line.clear();
        AppendLineHead(++number, in.Field(2), &line);
        const char* separator = "";
        for (int field : {3, 5, 6, 7, 8, 9, 10, 11}) {
          line += separator;
          AppendRightJustified(RightTrimmedView(in.Field(field)), 3, &line);
          separator = ",";
        }
        out[0]->Put(line).EndLine();
      },
      &ran);
  // The header files belong to X5.TXT: without it they stay where they are.
  if (!s.ok() || !ran) return s;
  s = MoveHeader(ds, "X5.hed", "N5.hed");
  if (!s.ok()) return s;
  return MoveHeader(ds, "X5.hd2", "N5.hd2");
}

}  // namespace ver4
