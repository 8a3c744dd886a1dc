// Running one conversion step over a scratch data set, for tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "convert/context.h"
#include "convert/data_set.h"
#include "testing/files.h"  // Lines, which step tests build their inputs with
#include "testing/scratch.h"

namespace ver4::test {

using Files = std::map<std::string, std::string>;  // name -> bytes
using StepFn = Status (*)(ConvertContext&, DataSet&);

struct StepResult {
  Status status;  // of the step, or of the commit
  Files files;    // every file of the directory afterwards
  std::vector<Warning> warnings;
};

// Writes `inputs` into a fresh directory, runs `step` on it as a data set
// (with ctx, or a context over the real file system), commits when the step
// succeeded, and returns what the directory holds then.
StepResult RunStep(StepFn step, const Files& inputs, ConvertContext* ctx = nullptr);

// One record line of n comma-separated fields, empty where `fields` (by
// 1-based field number) gives nothing; ends with CR LF.
std::string Record(int n, const std::map<int, std::string>& fields);

// Checks that `step` with its input missing, and with it empty, succeeds and
// leaves earlier versions of its outputs as they were (and no new file).
void ExpectSkippedWithoutInput(StepFn step, const std::string& input,
                               const std::vector<std::string>& outputs);

// Checks that `step`, when its input (one record of `fields` fields) cannot
// be read, fails naming the input and leaves every file as it was.
void ExpectFailsOnUnreadableInput(StepFn step, const std::string& input, int fields,
                                  const std::vector<std::string>& outputs);

// The bytes of file `name` among `files`, "<missing>" when it is not there.
std::string FileText(const Files& files, const std::string& name);

}  // namespace ver4::test
