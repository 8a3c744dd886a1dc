#include "convert/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include "convert/context.h"
#include "convert/convert_data_set.h"
#include "convert/title_files.h"
#include "platform/pending_file.h"
#include "testing/faulty_file_system.h"
#include "testing/old_release.h"
#include "testing/step_runner.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;

// What the steps do by name in the data set's folder: the names read, the
// final names written, the names removed.
class RecordsNames : public FileSystemWrapper {
 public:
  RecordsNames(FileSystem* target, std::string dir) : FileSystemWrapper(target), dir_(dir) {}

  Status OpenForReadNoFollow(const std::string& path,
                             std::unique_ptr<ReadableFile>* file) override {
    Note(path, &read);
    return FileSystemWrapper::OpenForReadNoFollow(path, file);
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    Note(to, &written);
    return FileSystemWrapper::RenameFile(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    Note(path, &removed);
    return FileSystemWrapper::RemoveFile(path);
  }

  std::set<std::string> read, written, removed;

 private:
  void Note(const std::string& path, std::set<std::string>* names) {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    if (dir != dir_ || IsTempName(name) || name == kCommitNoteName) return;
    std::lock_guard<std::mutex> l(mu_);
    names->insert(name);
  }
  const std::string dir_;
  std::mutex mu_;
};

Status ConvertWhole(ConvertContext& ctx, DataSet& ds) {
  TitleTable titles;
  Status s = LoadTitleTable(ds, &titles);
  if (s.ok()) s = WriteTitleFiles(ds, titles);
  if (s.ok()) s = ConvertDataSet(ctx, ds);
  return s;
}

// The lists are what the program removes by: a step that reads, writes or
// consumes a name they lack would be cleaned up after wrongly, or not at
// all. A data set of every input, some of them empty, is converted and
// every name the steps used is held to the lists.
TEST(FileNamesTest, EveryNameTheStepsUseIsListed) {
  const fs::path samples = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";
  test::ScratchDir old;
  fs::copy(samples / "oldpat", test::FsPath(old.Path("old")), fs::copy_options::recursive);
  test::WriteSettings(old, "settings", old.Path("old"));
  test::Files inputs;
  const fs::path sample = samples / "drive" / test::FsPath("現場A") / "B-1";
  for (const auto& e : fs::directory_iterator(sample)) {
    std::ifstream f(e.path(), std::ios::binary);
    inputs[e.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The graph inputs the sample lacks, and two inputs that are empty.
  inputs["R31.TXT"] = inputs["R30.TXT"];
  inputs["R33.TXT"] = inputs["R32.TXT"];
  inputs["R34.TXT"] = inputs["R35.TXT"];
  inputs["X7.TXT"] = "";
  inputs["K100.TXT"] = "";
  for (std::string_view name : kDataSetInputs) {
    bool have = false;
    for (const auto& [n, bytes] : inputs) have = have || EqualsIgnoreAsciiCase(n, name);
    EXPECT_TRUE(have) << name << " is not in the fixture";
  }

  // RunStep makes the folder; the recorder learns it at the first call.
  class Recorder : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    Status OpenFolder(const std::string& root, const std::string& dir,
                      std::unique_ptr<FileSystem>* folder) override {
      names = std::make_unique<RecordsNames>(target(), dir);
      return names->OpenFolder(root, dir, folder);
    }
    std::unique_ptr<RecordsNames> names;
  } fs(RealFileSystem());
  ConvertContext ctx(&fs);
  ctx.settings_dir = old.Path("settings");
  ctx.OldPatDir = old.Path("old") + std::string(1, kPathSeparator);
  test::StepResult r = test::RunStep(ConvertWhole, inputs, &ctx);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  ASSERT_NE(fs.names, nullptr);

  for (const std::string& name : fs.names->read) {
    EXPECT_TRUE(IsDataSetInput(name)) << name << " is read but not listed as an input";
  }
  size_t outputs = 0;
  for (const std::string& name : fs.names->written) {
    EXPECT_TRUE(std::find(std::begin(kDataSetOutputs), std::end(kDataSetOutputs), name) !=
                std::end(kDataSetOutputs))
        << name << " is written but not listed as an output";
    ++outputs;
  }
  EXPECT_GE(outputs, 30u);
  for (const std::string& name : fs.names->removed) {
    const bool empty_input = IsDataSetInput(name) && inputs[name].empty();
    EXPECT_TRUE(IsConsumedInput(name) || empty_input || IsDataSetOutput(name))
        << name << " is removed but is neither consumed, an empty input nor an output";
  }
  EXPECT_TRUE(fs.names->removed.count("titl01.txt"));
  EXPECT_TRUE(fs.names->removed.count("X7.TXT"));
}

}  // namespace
}  // namespace ver4
