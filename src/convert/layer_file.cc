/*
 * Supplies a CNT.TXT with fixed lines to a data set that has none, and converts the layers of
 * X1.TXT into N1.txt and N1A.txt. For each record, SplitSoilName cuts the soil name in field 4
 * into one or two parts, and the registry turns these into codes. Both outputs carry the same
 * codes; N1A.txt separates them all with commas, while N1.txt puts a comma only between the two
 * soils.
 */
#include <array>
#include <string>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"
#include "records/sjis.h"
#include "settings/settings.h"

namespace ver4 {

namespace {

// "互層", "と", "の" in Shift-JIS.
constexpr std::string_view kAlternating = "\x8c\xdd\x91\x77";
constexpr std::string_view kAnd = "\x82\xc6";
constexpr std::string_view kOf = "\x82\xcc";

// The views are good only as long as the bytes of the name they were cut from. With a count of 2,
// either text may still be empty.
struct SoilParts {
  int count = 1;
  std::array<std::string_view, 2> texts;  // views into the name: never a copy of it
};

// A layer of two alternating soils ("AとBの互層") gives two parts; any other
// name is one part, as it was read.
SoilParts SplitSoilName(std::string_view name) {
  // "砂と粘土の互層" gives "砂" and "粘土". Without "と" both parts stay empty, and without "の" after it only
  // the second does; the count is 2 all the same.
  SoilParts parts;
  size_t at = sjis::Find(name, kAlternating);
  if (at == std::string_view::npos) {
    parts.texts[0] = name;
    return parts;
  }
  parts.count = 2;
  const std::string_view head = name.substr(0, at);
  const size_t and_at = sjis::Find(head, kAnd);
  if (and_at == std::string_view::npos) return parts;
  parts.texts[0] = head.substr(0, and_at);
  const std::string_view after = head.substr(and_at + kAnd.size());
  const size_t of_at = sjis::Find(after, kOf);
  if (of_at != std::string_view::npos) parts.texts[1] = after.substr(0, of_at);
  return parts;
}

}  // namespace

Status EnsureCntFile(ConvertContext&, DataSet& ds) {
  RecordReader in;
  bool present = false;
  Status s = ds.OpenIfPresent("CNT.TXT", &in, &present);
  if (!s.ok() || present) return s;
  OutputFile* out = nullptr;
  s = ds.CreateOutput("CNT.TXT", &out);
  if (!s.ok()) return s;
  for (std::string_view line : {"", "", "", "", "30", "50", "", "", "", ""})
    out->Put(line).EndLine();
  return out->out().Flush();
}

// The per-record callback returns nothing and cannot stop the reading, so the first failure is
// kept in `registration`. Later records are then skipped, and that failure is returned ahead of
// the status of the record step.
Status ConvertX1(ConvertContext& ctx, DataSet& ds) {
  int64_t number = 0;
  std::string head;  // kept from record to record
  Status registration;
  Status s = RunRecordStep(
      &ds, &ctx.reader, "X1.TXT", 4, {"N1.txt", "N1A.txt"}, [&](const RecordReader& in, auto out) {
        if (!registration.ok()) return;  // the data set fails; the rest is not read
        if (ctx.OldPatDir.empty()) {
          registration = Status::NotFound(
              JoinPath(ctx.settings_dir, kOldSettingsFile),
              "旧バージョンのフォルダが設定されていないため、土質名を変換できません");
          return;
        }
        SoilParts parts = SplitSoilName(in.Field(4));
        std::array<SoilCodes, 2> codes;
        registration = ctx.registry->RegisterSoilNames(ctx.OldPatDir, parts.count, parts.texts,
                                                       &codes, ds.warnings());
        if (!registration.ok()) return;
        head.clear();
        AppendLineHead(++number, in.Field(2), &head);
        const SoilCodes& a = codes[0];
        const SoilCodes& b = codes[1];
        out[0]->Put(head).Put(a.majiri).Put(a.shitu).Put(a.kishitu).Put(",");
        out[0]->Put(b.majiri).Put(b.shitu).Put(b.kishitu).EndLine();
        out[1]->Put(head).Put(a.majiri).Put(",").Put(a.shitu).Put(",").Put(a.kishitu).Put(",");
        out[1]->Put(b.majiri).Put(",").Put(b.shitu).Put(",").Put(b.kishitu).EndLine();
      });
  return registration.ok() ? s : registration;
}

}  // namespace ver4
