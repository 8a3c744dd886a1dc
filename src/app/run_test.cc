/*
 * Runs StartUp and RunConversion against real folders in a scratch directory and checks both the
 * returned results and the files left behind. Drive builds a fresh set of settings, masters and
 * data sets, and its Run method does the start-up and the conversion through the file system it is
 * given. Tests of failures pass a FaultyFileSystem that fails one kind of operation on a chosen
 * path, then check that inputs and masters are untouched.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;
using Op = test::FaultyFileSystem::Op;

// Pads or cuts the name to exactly 20 bytes: a name of 8 bytes gets 12 spaces, and one longer than
// 20 loses its end.
std::string MasterLine(const std::string& code, const std::string& name) {
  return code + "," + (name + std::string(20, ' ')).substr(0, 20) + ",    ,    ,    ,    \r\n";
}

// A drive with two data sets, A and B, the older release's masters and the
// settings that name them.
struct Drive {
  ScratchDir dir;
  // Kept as a member so that a test can compare MAJIRI.TXT with its first content after a run.
  std::string majiri = MasterLine(" 001", Sj("礫混じり"));

  Drive() {
    dir.Write("settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
    dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + dir.Path("old") + "/\r\n");
    dir.Write("old/MAJIRI.TXT", majiri);
    dir.Write("old/SHITU.TXT", MasterLine(" 001", Sj("砂質")));
    dir.Write("old/KISHITU.TXT", MasterLine("5000", Sj("粘土")));
    dir.Write("old/KONNYU.TXT", MasterLine("0001", Sj("貝殻")));
    for (const char* ds : {"drive/A", "drive/B"}) {
      // The soil name is made of three names from the masters above: 礫混じり (001), 砂質 (001) and 粘土
      // (5000).
      dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
      dir.Write(std::string(ds) + "/titl01.txt", Sj("業務名") + "\r\n");
    }
  }

  RunResult Run(FileSystem* fs) {
    ConvertContext ctx(fs);
    ctx.settings_dir = dir.Path("settings");
    std::vector<Warning> warnings;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(StartUp(&ctx, &warnings));
    return RunConversion(ctx, dir.Path("drive"), nullptr);
  }

  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(sub))) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator gives names in no particular order, so they are sorted to be comparable
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(RunTest, ConvertsEveryDataSetInOrder) {
  Drive d;
  std::vector<std::string> seen;
  ConvertContext ctx(RealFileSystem());
  ctx.settings_dir = d.dir.Path("settings");
  std::vector<Warning> warnings;
  ASSERT_TRUE(StartUp(&ctx, &warnings));
  RunResult run = RunConversion(ctx, d.dir.Path("drive"), [&](const RunProgress& p) {
    // Scan reports are left out; they carry no index or total yet.
    if (p.phase == RunProgress::Phase::kConverting) {
      seen.push_back(std::to_string(p.index) + "/" + std::to_string(p.total) + " " + p.dir);
    }
  });
  ASSERT_TRUE(run.error.ok());
  EXPECT_EQ(run.text, kConvertedText);
  EXPECT_EQ(seen, (std::vector<std::string>{"1/2 " + d.dir.Path("drive/A"),
                                            "2/2 " + d.dir.Path("drive/B")}));
  // The codes 001, 001 and 5000 are those of the three parts of the soil name written by Drive.
  EXPECT_EQ(d.dir.Read("drive/A/N1A.txt"), "  1,   1.00,001,001,5000,000,000,0000\r\n");
  EXPECT_FALSE(d.dir.Exists("drive/A/titl01.txt"));

  // A second run finds nothing left to convert.
  RunResult again = RunConversion(ctx, d.dir.Path("drive"), nullptr);
  // The N1A.txt written by the first run marks each folder as converted, so the scan passes over
  // both.
  EXPECT_EQ(again.text, kNothingText);
  EXPECT_TRUE(again.data_sets.empty());
}

// A data set whose output or master cannot be written keeps every input,
// leaves no temporary file, is reported with the file, and the run goes on.
TEST(RunTest, FailedDataSetKeepsItsInputsAndTheRunGoesOn) {
  struct Case {
    const char* name;
    Op op;
    std::string path_part;
    std::string failed_file;
  };
  // The "A/" in the first three paths limits the fault to the first data set. KISHITU.TXT is a
  // master that both data sets need, so that fault hits both.
  const std::vector<Case> cases = {
      {"output cannot be created", Op::kCreate, "A/~v4c-N1.txt", "N1.txt"},
      {"output cannot be written", Op::kAppend, "A/~v4c-Titl2.txt", "Titl2.txt"},
      {"marker cannot be moved", Op::kRename, "A/N1A.txt", "N1A.txt"},
      {"master cannot be read", Op::kRead, "KISHITU.TXT", "KISHITU.TXT"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so files converted in one case cannot affect the next.
    Drive d;
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(c.op, c.path_part);
    RunResult run = d.Run(&fs);
    ASSERT_TRUE(run.error.ok()) << c.name;
    // Both data sets must be listed even when the first fails; this also makes the indexing below
    // valid.
    ASSERT_EQ(run.data_sets.size(), 2u) << c.name;
    const DataSetResult& a = run.data_sets[0];
    EXPECT_FALSE(a.converted) << c.name;
    EXPECT_NE(a.error.file().find(c.failed_file), std::string::npos)
        << c.name << ": " << a.error.ToString();
    EXPECT_FALSE(a.error.reason().empty()) << c.name;
    for (const std::string& name : d.Files("drive/A")) {
      EXPECT_NE(name, "N1A.txt") << c.name;
      EXPECT_EQ(name.find("~v4c-"), std::string::npos) << c.name << ": " << name;
    }
    EXPECT_TRUE(d.dir.Exists("drive/A/titl01.txt")) << c.name;
    EXPECT_TRUE(d.dir.Exists("drive/A/X1.TXT")) << c.name;
    // An unreadable master fails A and B, giving 2; the other faults fail A alone, giving 1.
    EXPECT_EQ(run.failed, c.op == Op::kRead ? 2u : 1u) << c.name;
    EXPECT_EQ(run.text, "変換できなかったデータがあります。（" + std::to_string(run.failed) + " 件）")
        << c.name;
    if (c.op != Op::kRead) {
      EXPECT_TRUE(run.data_sets[1].converted) << c.name;
      EXPECT_TRUE(d.dir.Exists("drive/B/N1A.txt")) << c.name;
    }
  }
}

TEST(RunTest, MasterThatCannotBeReplacedStaysAsItWas) {
  for (Op op : {Op::kAppend, Op::kRename}) {
    Drive d;
    // MAJIRI.TXT holds only 礫混じり, so 貝殻混じり is a name it lacks and converting A has to update the
    // master through MAJIRI.TMP. B keeps the text from Drive, whose names are all present, so it
    // converts despite the fault.
    d.dir.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("貝殻混じり粘土") + "\r\n");
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(op, "MAJIRI.TMP");
    RunResult run = d.Run(&fs);
    ASSERT_EQ(run.data_sets.size(), 2u);
    EXPECT_FALSE(run.data_sets[0].converted);
    EXPECT_TRUE(run.data_sets[1].converted);
    EXPECT_EQ(d.dir.Read("old/MAJIRI.TXT"), d.majiri);
    // The exact list also proves that no MAJIRI.TMP is left behind.
    EXPECT_EQ(d.Files("old"), (std::vector<std::string>{"KISHITU.TXT", "KONNYU.TXT",
                                                        "MAJIRI.TXT", "SHITU.TXT"}));
    EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
  }
}

TEST(RunTest, StartUpRefusesWithoutTheCurrentSetting) {
  ScratchDir dir;
  ConvertContext ctx(RealFileSystem());
  ctx.settings_dir = dir.path();
  std::vector<Warning> warnings;
  EXPECT_FALSE(StartUp(&ctx, &warnings));
  // The value is read from the line after the section heading, so a file with the heading alone
  // counts as no setting.
  dir.Write("Vuzure32.ini", "[VUZURE]\r\n");  // no second line
  EXPECT_FALSE(StartUp(&ctx, &warnings));
  dir.Write("Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
  EXPECT_TRUE(StartUp(&ctx, &warnings));
  // Vuzure.ini is absent, so StartUp succeeds with a warning and returns before loading
  // KonnyuTable, which leaves its count at 0.
  EXPECT_TRUE(ctx.OldPatDir.empty());
  EXPECT_EQ(ctx.konnyu.count(), 0);
}

TEST(RunTest, ResultText) {
  EXPECT_EQ(ResultText(3, 0), "変換が正常に終了しました。");
  EXPECT_EQ(ResultText(0, 0), "変換データがありませんでした。");
  // A failure outweighs the data sets that did convert, and the number shown is the failed count,
  // not the 3 found.
  EXPECT_EQ(ResultText(3, 2), "変換できなかったデータがあります。（2 件）");
}

}  // namespace
}  // namespace ver4
