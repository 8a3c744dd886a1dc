// The graph and test files: R30 to R35, R41, X14, R72, R13, K100 and L202
// into the older release's G files, MITUDO.txt, N13.txt and G9033.txt.
#include <string>
#include <string_view>
#include <utility>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"

namespace ver4 {

Status ConvertR30Group(ConvertContext& ctx, DataSet& ds) {
  // Rnn.TXT gives Gnn.txt, in the older release's order; each file is a step
  // of its own, numbered from 1.
  static constexpr std::string_view kFiles[][2] = {
      {"R30.TXT", "G30.txt"}, {"R31.TXT", "G31.txt"}, {"R34.TXT", "G34.txt"},
      {"R35.TXT", "G35.txt"}, {"R32.TXT", "G32.txt"}, {"R33.TXT", "G33.txt"},
  };
  for (const auto& [input, output] : kFiles) {
    int64_t number = 0;
    Status s =
        RunRecordStep(&ds, &ctx.reader, input, 6, {output}, [&](const RecordReader& in, auto out) {
          out[0]->Put(LineHead(++number, in.Field(2))).Put(RightJustify(RightTrim(in.Field(3)), 2));
          out[0]->Put(",").Put(RightJustify(RightTrim(in.Field(5)), 2)).EndLine();
        });
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status ConvertR41(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  // A line of fields first to last, each right-justified in 3 as read.
  const auto put_line = [](OutputFile* out, const std::string& head, const RecordReader& in,
                           int first, int last) {
    out->Put(head);
    for (int field = first; field <= last; ++field) {
      if (field > first) out->Put(",");
      out->Put(RightJustify(in.Field(field), 3));
    }
    out->EndLine();
  };
  // A field of blanks is not empty.
  const auto any_filled = [](const RecordReader& in, int first, int last) {
    for (int field = first; field <= last; ++field) {
      if (!in.Field(field).empty()) return true;
    }
    return false;
  };
  // The secondary files are started at their first line: most data sets
  // put nothing into them, and a file that ends empty does not remain (nor
  // does an earlier file of that name), so it is never made at all.
  static constexpr std::string_view kSecondary[] = {"G41A.txt", "G41B.txt"};
  OutputFile* secondary[2] = {nullptr, nullptr};
  Status started;
  const auto line_into = [&](int which) -> OutputFile* {
    if (secondary[which] == nullptr && started.ok()) {
      started = ds.CreateOutput(kSecondary[which], &secondary[which]);
      if (!started.ok()) secondary[which] = nullptr;
    }
    return secondary[which];
  };
  bool ran = false;
  Status s = RunRecordStep(
      &ds, &ctx.reader, "R41.TXT", 11, {"G41.txt"},
      [&](const RecordReader& in, auto out) {
        const std::string head = LineHead(++number, in.Field(2));
        put_line(out[0], head, in, 3, 5);
        if (any_filled(in, 8, 11)) {
          if (OutputFile* a = line_into(0)) put_line(a, head, in, 8, 11);
        }
        if (any_filled(in, 6, 7)) {
          if (OutputFile* b = line_into(1)) put_line(b, head, in, 6, 7);
        }
      },
      &ran);
  if (!s.ok() || !ran) return s;
  if (!started.ok()) return started;
  for (int which = 0; which < 2; ++which) {
    if (secondary[which] == nullptr) {
      ds.LeaveOutOutput(kSecondary[which]);
      continue;
    }
    s = secondary[which]->out().Flush();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status ConvertX14(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, &ctx.reader, "X14.TXT", 4, {"MITUDO.txt"}, [&](const RecordReader& in, auto out) {
        out[0]->Put(LineHead(++number, in.Field(2))).Put(in.Field(3)).Put(",").Put(in.Field(4));
        out[0]->Put(",   ,           ").EndLine();
      });
}

Status ConvertR72(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, &ctx.reader, "R72.TXT", 8, {"G72.txt"}, [&](const RecordReader& in, auto out) {
        // Only the first 30-byte piece of the text is kept.
        const std::string text = WrapBytes(in.Field(8), 30, 1).front();
        out[0]->Put(LineHead(++number, in.Field(2))).Put(RightJustify(LeftTrim(in.Field(3)), 3));
        out[0]->Put(",").Put(RightJustify(LeftTrim(in.Field(4)), 2));
        out[0]->Put(",").Put(RightJustify(LeftTrim(in.Field(6)), 2));
        out[0]->Put(",").Put(text).EndLine();
      });
}

Status ConvertR13(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, &ctx.reader, "R13.TXT", 4, {"N13.txt"}, [&](const RecordReader& in, auto out) {
        out[0]->Put(LineHead(++number, in.Field(2))).Put(LeftJustify(in.Field(3), 6)).EndLine();
      });
}

Status CopyK100(ConvertContext&, DataSet& ds) {
  // One with content is copied as it stands; one listed empty is opened as
  // a record input, so that an empty K100.TXT goes like any other (and one
  // that gained content since the listing is copied).
  if (ds.InputSize("K100.TXT") == 0) {
    RecordReader in;
    bool present = false;
    Status s = ds.OpenIfPresent("K100.TXT", &in, &present);
    if (!s.ok() || !present) return s;
    in.Close();
  }
  return ds.CopyToOutput("K100.TXT", "G100.TXT");
}

Status ConvertL202(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  return RunRecordStep(
      &ds, &ctx.reader, "L202.TXT", 15, {"G9033.txt"}, [&](const RecordReader& in, auto out) {
        out[0]->Put(LineHead(++number, in.Field(2))).Put(RightJustify(in.Field(3), 7));
        out[0]->Put(",").Put("    0.00").Put(",").Put("    0.00");
        out[0]->Put(",").Put(RightJustify(in.Field(4), 8)).EndLine();
      });
}

}  // namespace ver4
