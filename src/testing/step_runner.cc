/*
 * Runs a conversion step on files in a scratch directory and reports its status, its warnings and
 * the directory's contents afterwards. Both Expect helpers go through RunStep and compare the
 * returned map with an expected one. They seed the outputs with "old", so an overwritten or
 * deleted output shows up as a difference.
 */
#include "testing/step_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "testing/faulty_file_system.h"

namespace ver4::test {

StepResult RunStep(StepFn step, const Files& inputs, ConvertContext* ctx) {
  ScratchDir dir;
  for (const auto& [name, bytes] : inputs) dir.Write(name, bytes);
  ConvertContext own(RealFileSystem());
  ConvertContext& c = ctx != nullptr ? *ctx : own;

  StepResult result;
  std::unique_ptr<DataSet> ds;
  result.status = DataSet::Open(c.fs, dir.path(), &ds);
  // Each stage runs only if the one before succeeded, so the status kept is that of the first
  // failure.
  if (result.status.ok()) result.status = step(c, *ds);
  if (result.status.ok()) {
    std::vector<std::string> written;
    result.status = ds->Commit(&written);
  }
  // The warnings are reached through the data set, so they are copied before the reset destroys
  // it.
  if (ds != nullptr) result.warnings = *ds->warnings();
  ds.reset();
  // Failed runs are listed too, which lets a test check what a failure left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    result.files[name] = dir.Read(name);
  }
  return result;
}

std::string Record(int n, const std::map<int, std::string>& fields) {
  std::string line;
  for (int i = 1; i <= n; ++i) {
    // The comma depends on position, not content: Record(3, {{2, "1"}}) gives ",1," and CR LF.
    // Keys outside 1 to n are ignored.
    if (i > 1) line += ',';
    auto it = fields.find(i);
    if (it != fields.end()) line += it->second;
  }
  return line + "\r\n";
}

void ExpectSkippedWithoutInput(StepFn step, const std::string& input,
                               const std::vector<std::string>& outputs) {
  Files earlier;
  for (const std::string& name : outputs) earlier[name] = "old";
  Files with_empty = earlier;
  with_empty[input] = "";
  StepResult missing = RunStep(step, earlier);
  EXPECT_TRUE(missing.status.ok()) << missing.status.ToString();
  EXPECT_EQ(missing.files, earlier) << input << " missing";
  StepResult empty = RunStep(step, with_empty);
  EXPECT_TRUE(empty.status.ok()) << empty.status.ToString();
  EXPECT_EQ(empty.files, earlier) << input << " empty";
}

void ExpectFailsOnUnreadableInput(StepFn step, const std::string& input, int fields,
                                  const std::vector<std::string>& outputs) {
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(test::FaultyFileSystem::Op::kRead, input);
  ConvertContext ctx(&fs);
  Files before = {{input, Record(fields, {{2, "1"}})}};
  for (const std::string& name : outputs) before[name] = "old";
  StepResult r = RunStep(step, before, &ctx);
  EXPECT_FALSE(r.status.ok()) << input;
  // A substring match, so a status holding the full path also passes.
  EXPECT_NE(r.status.file().find(input), std::string::npos) << r.status.ToString();
  EXPECT_EQ(r.files, before) << input;
}

std::string FileText(const Files& files, const std::string& name) {
  auto it = files.find(name);
  return it != files.end() ? it->second : "<missing>";
}

}  // namespace ver4::test
