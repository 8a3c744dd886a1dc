#include "convert/record_step.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>
#include <vector>

#include "records/fields.h"
#include "records/numbers.h"

namespace ver4 {

std::string NumberField(int64_t number) {
  std::string field;
  AppendNumberField(number, &field);
  return field;
}

std::string KeyField(std::string_view field2) { return RightJustify(field2, 7); }

std::string LineHead(int64_t number, std::string_view field2) {
  std::string head;
  AppendLineHead(number, field2, &head);
  return head;
}

void AppendNumberField(int64_t number, std::string* line) {
  // A whole number below 1E15 is its own number text: the sign place, then
  // its digits.
  constexpr int64_t kPlain = 1'000'000'000'000'000;
  if (number <= -kPlain || number >= kPlain) {
    AppendRightJustified(NumberText(static_cast<double>(number)), 3, line);
    return;
  }
  // Met once per line of most outputs: the text is single-byte, so its
  // last three bytes, or the whole of it after blanks, are the field,
  // appended at once.
  char text[24];
  text[0] = number < 0 ? '-' : ' ';
  const char* const end =
      std::to_chars(text + 1, text + sizeof text, number < 0 ? -number : number).ptr;
  const size_t len = static_cast<size_t>(end - text);
  char field[3] = {' ', ' ', ' '};
  const size_t take = len < 3 ? len : 3;
  std::copy(end - take, end, field + 3 - take);
  line->append(field, 3);
}

void AppendLineHead(int64_t number, std::string_view field2, std::string* line) {
  AppendNumberField(number, line);
  *line += ',';
  AppendRightJustified(field2, 7, line);
  *line += ',';
}

Status RunRecordStep(DataSet* ds, std::string_view input, int fields,
                     std::initializer_list<std::string_view> outputs, const RecordFn& per_record,
                     bool* ran) {
  RecordReader in;
  return RunRecordStep(ds, &in, input, fields, outputs, per_record, ran);
}

Status RunRecordStep(DataSet* ds, RecordReader* reader, std::string_view input, int fields,
                     std::initializer_list<std::string_view> outputs, const RecordFn& per_record,
                     bool* ran) {
  if (ran != nullptr) *ran = false;
  RecordReader& in = *reader;
  // The reader outlives the step: its file is not to stay open after it.
  struct Closer {
    RecordReader& in;
    ~Closer() { in.Close(); }
  } closer{in};
  bool present = false;
  Status s = ds->OpenIfPresent(input, &in, &present);
  if (!s.ok() || !present) return s;
  if (ran != nullptr) *ran = true;

  // A step has a few outputs: their list stays on the stack.
  constexpr size_t kInline = 4;
  OutputFile* inline_files[kInline] = {};
  std::vector<OutputFile*> more_files;
  std::span<OutputFile*> files(inline_files, outputs.size());
  if (outputs.size() > kInline) {
    more_files.resize(outputs.size());
    files = more_files;
  }
  size_t made = 0;
  for (std::string_view name : outputs) {
    s = ds->CreateOutput(name, &files[made]);
    if (!s.ok()) return s;
    ++made;
  }
  try {
    while (in.ReadRecord(fields)) per_record(in, files);
  } catch (const std::bad_alloc&) {
    // One record too large to convert fails its data set, not the run.
    return Status::IoError(in.path(),
                           std::to_string(in.RecordLine()) +
                               " 行目のデータが大きすぎて、メモリが足りず変換できませんでした");
  }
  if (!in.status().ok()) return in.status();
  for (OutputFile* out : files) {
    s = out->out().Flush();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace ver4
