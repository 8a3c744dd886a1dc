#include <algorithm>
#include <string>
#include <vector>

#include "convert/record_step.h"
#include "convert/steps.h"
#include "records/fields.h"
#include "records/numbers.h"
#include "records/text_reader.h"
#include "settings/settings.h"

namespace ver4 {

namespace {

// The older release keeps one flag for each of the first 15 entries of an
// item list.
constexpr size_t kItemCount = 15;
constexpr int kFirstName = 29;
constexpr int kLastName = 48;

// The trimmed names of the first entries of an item list, at most 15. A list
// of fewer records leaves the rest absent: an absent entry matches nothing.
using ItemList = std::vector<std::string>;

// Reads `path` (found whatever the case of its name) into memo->names,
// unless it stands as memo's stamp says it did when last read. Records are
// two fields, the number and the name; as in record reading, a record
// starts only where at least two bytes remain. A last record that the end
// of the file cuts off before its name gives no entry, rather than an
// invented one.
Status ReadItemList(FileSystem* fs, const std::string& path, ConvertContext::ItemListMemo* memo) {
  if (memo->stamp.Unchanged(fs, path)) return Status::Ok();
  memo->stamp.Clear();
  ItemList* names = &memo->names;
  names->clear();
  std::string actual;
  Status s = fs->ResolveName(path, &actual);
  if (s.IsNotFound()) {
    return Status::NotFound(path,
                            "旧バージョンのフォルダ（Vuzure.ini の設定）に項目リストがありません");
  }
  if (!s.ok()) return s;
  // Stamped only under the exact name: one found under another letter case
  // could lose to a file made under the exact name.
  FileStamp stamp;
  if (actual == path) stamp.Take(fs, actual);
  TextReader in;
  s = OpenTextFile(fs, actual, &in);
  if (!s.ok()) return s;
  std::string number, name;
  while (names->size() < kItemCount && in.remaining() >= 2) {
    if (!in.ReadField(&number) || !in.ReadField(&name)) break;
    names->push_back(Trim(name));
  }
  if (!in.status().ok()) {
    names->clear();
    return in.status();
  }
  memo->stamp = stamp;
  return Status::Ok();
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Flag m is "1" when entry m of the list is among the record's names.
std::string Flags(const ItemList& list, const std::vector<std::string>& names) {
  std::string flags(kItemCount, '0');
  for (size_t m = 0; m < list.size(); ++m) {
    if (Contains(names, list[m])) flags[m] = '1';
  }
  return flags;
}

// Columns 1 to 7 of N6.txt and D40.txt, each with the comma after it; the
// two lines of a record differ only in their flags.
std::string RecordColumns(int64_t number, const RecordReader& in) {
  std::string columns;
  for (const std::string& column : {
           NumberField(number),
           LeftJustify(in.Field(2), 6),
           FormatPattern(in.Field(3), "00"),  // neither padded nor cut
           RightJustify(FormatPattern(in.Field(5), "###0.00"), 7),
           RightJustify(FormatPattern(in.Field(6), "###0.00"), 7),
           RightJustify(FormatPattern(in.Field(7), "##0"), 3),
           RightJustify(FormatPattern(in.Field(8), "##0"), 3),
       }) {
    columns += column;
    columns += ',';
  }
  return columns;
}

}  // namespace

Status ConvertX6(ConvertContext& ctx, DataSet& ds) {
  if (ds.InputSize("X6.txt") == 0) {
    // Nothing to convert; an empty X6.txt goes, like any empty input.
    RecordReader in;
    bool present = false;
    return ds.OpenIfPresent("X6.txt", &in, &present);
  }

  // The setting is read afresh; what it says now serves every later step.
  ctx.OldPatDir = ReadSetting(ctx.fs, ctx.settings_dir, kOldSettingsFile,
                              MissingSetting::kLeaveEmptyFile, &ctx.old_setting)
                      .value;
  if (ctx.OldPatDir.empty()) return Status::Ok();

  Status s = ReadItemList(ctx.fs, ctx.OldPatDir + "L9.txt", &ctx.l9);
  if (!s.ok()) return s;
  s = ReadItemList(ctx.fs, ctx.OldPatDir + "L22.txt", &ctx.l22);
  if (!s.ok()) return s;
  const ItemList& l9 = ctx.l9.names;
  const ItemList& l22 = ctx.l22.names;

  // An L22.txt entry that L9.txt lacks is what earns a record its D40.txt line.
  ItemList only_in_l22;
  for (const std::string& name : l22) {
    if (!Contains(l9, name)) only_in_l22.push_back(name);
  }

  int64_t number = 0;
  std::vector<std::string> names(kLastName - kFirstName + 1);
  return RunRecordStep(
      &ds, &ctx.reader, "X6.TXT", 68, {"N6.txt", "D40.txt"}, [&](const RecordReader& in, auto out) {
        ++number;
        for (int f = kFirstName; f <= kLastName; ++f) names[f - kFirstName] = Trim(in.Field(f));
        const std::string columns = RecordColumns(number, in);
        out[0]->Put(columns).Put(Flags(l9, names)).EndLine();
        const bool names_only_in_l22 =
            std::any_of(only_in_l22.begin(), only_in_l22.end(),
                        [&](const std::string& name) { return Contains(names, name); });
        if (names_only_in_l22) out[1]->Put(columns).Put(Flags(l22, names)).EndLine();
      });
}

}  // namespace ver4
