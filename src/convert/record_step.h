// What the record steps share: the numbered line head, and the common shape
// of a step (open the input, create the outputs, one call per record).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "convert/data_set.h"
#include "records/record_reader.h"

namespace ver4 {

// The record number as number text right-justified in 3: 7 gives "  7",
// 1000 gives "000".
std::string NumberField(int64_t number);
// Field 2 right-justified in 7.
std::string KeyField(std::string_view field2);
// NumberField, ",", KeyField, ",".
std::string LineHead(int64_t number, std::string_view field2);
// The same appended to *line, which keeps what it held: a step that builds
// its lines in one string kept from record to record allocates nothing per
// record.
void AppendNumberField(int64_t number, std::string* line);
void AppendLineHead(int64_t number, std::string_view field2, std::string* line);

using RecordFn = std::function<void(const RecordReader& in, std::span<OutputFile* const> outputs)>;

// Runs one record step: when `input` is missing or empty nothing is created
// and *ran is false. Otherwise the outputs are created in the order given,
// `per_record` is called for every record of `fields` fields, and read or
// write errors are returned.
Status RunRecordStep(DataSet* ds, std::string_view input, int fields,
                     std::initializer_list<std::string_view> outputs, const RecordFn& per_record,
                     bool* ran = nullptr);
// The same, reading through `in`, which a run keeps from step to step
// (ConvertContext::reader) so that its buffer is made once and not once per
// step: a large allocation and its free each make the allocator gather its
// free memory again. The input is closed when the step ends.
Status RunRecordStep(DataSet* ds, RecordReader* in, std::string_view input, int fields,
                     std::initializer_list<std::string_view> outputs, const RecordFn& per_record,
                     bool* ran = nullptr);

}  // namespace ver4
