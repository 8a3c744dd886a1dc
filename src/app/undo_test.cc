#include "app/undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/converter.h"
#include "convert/commit_note.h"
#include "convert/data_set.h"
#include "convert/file_names.h"
#include "convert/run_record.h"
#include "platform/pending_file.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::Sj;
using Op = test::FaultyFileSystem::Op;

const fs::path kSample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";

// Every regular file below a folder: its bytes and, for the drive, its
// modification time. The program's temporary names (a killed run's
// leftovers, removed by the next run) and the masters' lock file are left
// out: they are all a run may leave besides its record.
using Tree = std::map<std::string, std::pair<std::string, fs::file_time_type>>;

Tree TreeOf(const std::string& dir, bool times) {
  Tree tree;
  const fs::path root = test::FsPath(dir);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::u8string u8name = e.path().filename().u8string();
    const std::string name(u8name.begin(), u8name.end());
    if (IsTempName(name) || name == kMastersLockName) continue;
    const std::u8string u8 = e.path().lexically_relative(root).generic_u8string();
    std::string rel(u8.begin(), u8.end());
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    tree[rel] = {bytes, times ? fs::last_write_time(e.path()) : fs::file_time_type()};
  }
  return tree;
}

// The sample drive and one more data set whose commit also replaces an
// older output, removes letter-case variants of outputs and an empty input.
struct UndoDrive {
  ScratchDir dir;

  UndoDrive() {
    fs::copy(kSample, test::FsPath(dir.path()), fs::copy_options::recursive);
    test::WriteSettings(dir, "settings", dir.Path("oldpat"));
    fs::create_directories(test::FsPath(dir.Path("drive/現場C")));
    fs::copy(test::FsPath(dir.Path("drive/現場A/B-1")), test::FsPath(dir.Path("drive/現場C/B-7")),
             fs::copy_options::recursive);
    dir.Write("drive/現場C/B-7/N4.txt", "an older output\r\n");
    dir.Write("drive/現場C/B-7/n3.TXT", "a variant of an output\r\n");
    dir.Write("drive/現場C/B-7/g41a.txt", "a stale variant\r\n");
    dir.Write("drive/現場C/B-7/R31.TXT", "");
    // Times that a put back file must get again, unlike any the run gives.
    for (const auto& e : fs::recursive_directory_iterator(test::FsPath(dir.path()))) {
      if (e.is_regular_file()) {
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(50));
      }
    }
    fs::create_directories(test::FsPath(dir.Path("state")));
  }

  std::string Log() const { return dir.Path("state/ver4conv.log"); }

  RunReport Convert(FileSystem* fs = RealFileSystem(), bool record = true) {
    Converter c(fs, dir.Path("settings"));
    EXPECT_TRUE(c.StartUp());
    c.set_run_log(Log());
    c.set_undo_record(record);
    return c.Run(dir.Path("drive"));
  }

  UndoReport Undo(const std::string& id = "", bool dry_run = false,
                  FileSystem* fs = RealFileSystem()) {
    Converter c(fs, dir.Path("settings"));
    EXPECT_TRUE(c.StartUp());
    c.set_run_log(Log());
    UndoOptions options;
    options.dry_run = dry_run;
    return UndoRun(fs, c.record_dir(), id, c.old_pat_dir(), options);
  }

  Tree Drive() const { return TreeOf(dir.Path("drive"), /*times=*/true); }
  Tree Masters() const { return TreeOf(dir.Path("oldpat"), /*times=*/false); }
  std::string Runs() const { return RunRecordStore::DirBesideLog(Log()); }
};

// The paths where two trees differ, and how: "" when they are alike.
std::string Differences(const Tree& got, const Tree& want) {
  std::string out;
  for (const auto& [path, file] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      out += "missing: " + path + "\n";
    } else if (it->second.first != file.first) {
      out += "other bytes: " + path + "\n";
    } else if (it->second.second != file.second) {
      out += "other time: " + path + "\n";
    }
  }
  for (const auto& [path, file] : got) {
    if (want.count(path) == 0) out += "extra: " + path + "\n";
  }
  return out;
}

std::string Reasons(const UndoReport& r) {
  std::string out = r.error.ToString() + "\n";
  for (const UndoDataSet& d : r.data_sets) {
    if (!d.put_back && !d.already) out += d.dir + ": " + d.reason.ToString() + "\n";
  }
  for (const UndoLine& l : r.lines) {
    if (!l.taken_out) out += l.master + " " + l.code + ": " + l.why + "\n";
  }
  return out;
}

TEST(UndoTest, PutsTheDriveBackByteForByteAndASecondUndoChangesNothing) {
  UndoDrive d;
  const Tree drive = d.Drive();
  const Tree masters = d.Masters();
  RunReport run = d.Convert();
  ASSERT_TRUE(run.complete()) << run.text;
  ASSERT_EQ(run.converted, 5u);
  ASSERT_FALSE(run.run_id.empty());
  ASSERT_NE(d.Drive(), drive);
  ASSERT_NE(d.Masters(), masters) << "the sample registers words";
  EXPECT_TRUE(d.dir.Exists("drive/現場C/B-7/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("drive/現場C/B-7/titl01.txt"));

  // The dry run says all would go back and changes nothing.
  const Tree converted = d.Drive();
  UndoReport dry = d.Undo("", /*dry_run=*/true);
  EXPECT_EQ(UndoExitCode(dry), 0) << Reasons(dry);
  EXPECT_EQ(dry.put_back, 5u);
  EXPECT_EQ(d.Drive(), converted);

  UndoReport undo = d.Undo();
  EXPECT_EQ(undo.run_id, run.run_id);
  EXPECT_EQ(UndoExitCode(undo), 0) << Reasons(undo);
  EXPECT_EQ(undo.put_back, 5u);
  EXPECT_FALSE(undo.lines.empty());
  for (const UndoLine& l : undo.lines) EXPECT_TRUE(l.taken_out) << l.master << " " << l.why;
  EXPECT_EQ(d.Drive(), drive);
  EXPECT_EQ(d.Masters(), masters);
  EXPECT_TRUE(d.dir.ExistsExactly("drive/現場C/B-7/n3.TXT"));

  UndoReport again = d.Undo(run.run_id);
  EXPECT_EQ(UndoExitCode(again), 0) << Reasons(again);
  EXPECT_EQ(again.put_back, 0u);
  EXPECT_EQ(again.already, 5u);
  EXPECT_TRUE(again.lines.empty());
  EXPECT_EQ(d.Drive(), drive);
  EXPECT_EQ(d.Masters(), masters);

  std::vector<KeptRun> runs;
  ASSERT_TRUE(ListKeptRuns(RealFileSystem(), d.Runs(), &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].data_sets, 5u);
  EXPECT_EQ(runs[0].undone, 5u);
  EXPECT_FALSE(runs[0].can_undo());
}

// Rewrites every file of run `id` in the store with `change` applied to
// its bytes.
void ChangeRecords(const UndoDrive& d, const std::function<void(std::string*)>& change,
                   std::string_view suffix) {
  int changed = 0;
  for (const auto& e : fs::directory_iterator(test::FsPath(d.Runs()))) {
    const std::string name = e.path().filename().string();
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    change(&bytes);
    std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << bytes;
    ++changed;
  }
  // A change that found nothing to change would test nothing.
  EXPECT_GT(changed, 0) << suffix;
}

// The records say the run was made elsewhere: a root and masters of paths
// that this machine does not have.
void MoveRecordsElsewhere(const UndoDrive& d) {
  const std::string here = fs::absolute(test::FsPath(d.dir.Path("drive"))).string();
#ifdef _WIN32
  const std::string there = "Q:\\elsewhere\\drive";
#else
  const std::string there = "/nonexistent-elsewhere/drive";
#endif
  ChangeRecords(
      d,
      [&](std::string* bytes) {
        RunHeader h;
        ASSERT_TRUE(DecodeRunHeader(*bytes, &h));
        h.root = there;
        h.masters_dir = there + "-oldpat";
        *bytes = EncodeRunHeader(h);
      },
      ".run");
  ChangeRecords(
      d,
      [&](std::string* bytes) {
        // One record after another, each from its first line.
        const std::string magic = "ver4conv run record 1\n";
        std::string moved;
        size_t at = 0;
        while (at < bytes->size()) {
          size_t next = bytes->find("\n" + magic, at);
          next = next == std::string::npos ? bytes->size() : next + 1;
          DataSetRecord r;
          ASSERT_TRUE(DecodeDataSetRecord(bytes->substr(at, next - at), &r));
          ASSERT_EQ(r.dir.compare(0, here.size(), here), 0) << r.dir;
          r.dir = there + r.dir.substr(here.size());
          moved += EncodeDataSetRecord(r);
          at = next;
        }
        *bytes = moved;
      },
      ".rec");
}

TEST(UndoTest, LeavesWhatChangedSinceAndRefusesRecordsItCannotTrust) {
  struct Case {
    const char* name;
    // Run after the conversion; false to skip the case on this machine.
    std::function<bool(UndoDrive&)> change;
    int exit;
    std::vector<std::string> left;  // data sets left as they are
    std::string reason;             // in each one's reason, or in the error
    bool lines_stay;                // every inserted line stays
  };
  const std::vector<Case> cases = {
      {"an output edited after the run",
       [](UndoDrive& d) {
         d.dir.Write("drive/現場A/B-2/N1A.txt", d.dir.Read("drive/現場A/B-2/N1A.txt") + "x");
         return true;
       },
       1,
       {"現場A/B-2"},
       "変換後に変更されたため元に戻しません",
       false},
      {"a removed title's name taken by a new file",
       [](UndoDrive& d) {
         d.dir.Write("drive/現場C/B-7/titl02.txt", "new\r\n");
         return true;
       },
       1,
       {"現場C/B-7"},
       "その後に作られたファイルで使われている",
       false},
      {"a removed letter-case variant's name taken by a new file",
       [](UndoDrive& d) {
         // Where names differ by case alone this is the output itself.
         d.dir.Write("drive/現場C/B-7/n3.TXT", "new\r\n");
         return true;
       },
       1,
       {"現場C/B-7"},
       "元に戻しません",
       false},
      {"a data set folder replaced by a link",
       [](UndoDrive& d) {
         fs::rename(test::FsPath(d.dir.Path("drive/現場A/B-2/追加ボーリング")),
                    test::FsPath(d.dir.Path("moved")));
         return test::MakeLink(d.dir.Path("moved"), d.dir.Path("drive/現場A/B-2/追加ボーリング"));
       },
       1,
       {"追加ボーリング"},
       "フォルダを開けないため元に戻しません",
       false},
      {"a record cut short",
       [](UndoDrive& d) {
         ChangeRecords(
             d, [](std::string* b) { b->resize(b->size() - 3); }, ".rec");
         return true;
       },
       2,
       {},
       "途中で切れています",
       true},
      {"a record changed in one byte",
       [](UndoDrive& d) {
         ChangeRecords(
             d, [](std::string* b) { (*b)[b->size() / 2] ^= 1; }, ".rec");
         return true;
       },
       2,
       {},
       "壊れている",
       true},
      {"a run header changed in one byte",
       [](UndoDrive& d) {
         ChangeRecords(
             d, [](std::string* b) { (*b)[b->size() / 3] ^= 1; }, ".run");
         return true;
       },
       2,
       {},
       "壊れている",
       true},
      {"records of another machine's paths",
       [](UndoDrive& d) {
         MoveRecordsElsewhere(d);
         return true;
       },
       1,
       {"現場A/B-1", "現場A/B-2", "追加ボーリング", "空データ/B-4", "現場C/B-7"},
       "フォルダを開けないため元に戻しません",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoDrive d;
    const Tree before = d.Drive();
    const Tree masters_before = d.Masters();
    ASSERT_TRUE(d.Convert().complete());
    if (!c.change(d)) {
      std::cout << "skipped here: " << c.name << "\n";
      continue;
    }
    const Tree converted = d.Drive();
    const Tree masters = d.Masters();
    UndoReport r = d.Undo();
    EXPECT_EQ(UndoExitCode(r), c.exit) << Reasons(r);
    if (c.exit == 2) {
      EXPECT_NE(r.error.ToString().find(c.reason), std::string::npos) << r.error.ToString();
      EXPECT_EQ(d.Drive(), converted) << "nothing may be written";
      EXPECT_EQ(d.Masters(), masters);
      continue;
    }
    size_t left = 0;
    for (const UndoDataSet& ds : r.data_sets) {
      std::string dir = ds.dir;  // "/" separated, as the cases name folders
      std::replace(dir.begin(), dir.end(), '\\', '/');
      const bool expected_left =
          std::any_of(c.left.begin(), c.left.end(), [&](const std::string& part) {
            return dir.size() >= part.size() &&
                   dir.compare(dir.size() - part.size(), part.size(), part) == 0;
          });
      EXPECT_EQ(ds.put_back, !expected_left) << ds.dir << ": " << ds.reason.ToString();
      if (expected_left) {
        ++left;
        EXPECT_NE(ds.reason.ToString().find(c.reason), std::string::npos) << ds.reason.ToString();
      }
    }
    EXPECT_EQ(left, c.left.size());
    // What was put back is as before the run; what was left, as converted.
    for (const auto& [path, file] : before) {
      const bool in_left = std::any_of(c.left.begin(), c.left.end(), [&](const std::string& part) {
        return path.find(part + "/") != std::string::npos &&
               path.find('/', path.find(part + "/") + part.size() + 1) == std::string::npos;
      });
      if (in_left) continue;
      auto now = d.Drive();
      auto it = now.find(path);
      ASSERT_NE(it, now.end()) << path;
      EXPECT_EQ(it->second, file) << path;
    }
    if (c.lines_stay) {
      EXPECT_EQ(d.Masters(), masters);
      for (const UndoLine& l : r.lines) EXPECT_FALSE(l.taken_out) << l.code;
    } else {
      // The lines whose codes a data set left as it is still holds stay;
      // some do, and every one that stays says why.
      EXPECT_NE(d.Masters(), masters_before);
      for (const UndoLine& l : r.lines) {
        if (!l.taken_out) {
          EXPECT_FALSE(l.why.empty());
        }
      }
    }
  }
}

TEST(UndoTest, ALaterRunHoldingAnInsertedCodeKeepsItsLine) {
  UndoDrive d;
  const Tree masters_before = d.Masters();
  RunReport first = d.Convert();
  ASSERT_TRUE(first.complete());
  // A new data set of the same soil names, converted by a second run: it
  // finds the first run's words and holds their codes.
  for (const char* name : {"X1.TXT", "CNT.TXT"}) {
    d.dir.Write(std::string("drive/現場D/B-8/") + name,
                d.dir.Read(std::string("drive/現場A/B-1/") + name));
  }
  RunReport second = d.Convert();
  ASSERT_EQ(second.converted, 1u) << second.text;
  const Tree masters = d.Masters();

  UndoReport r = d.Undo(first.run_id);
  EXPECT_EQ(UndoExitCode(r), 0) << Reasons(r);
  EXPECT_EQ(r.put_back, 5u);
  size_t stayed = 0;
  for (const UndoLine& l : r.lines) {
    if (l.taken_out) continue;
    ++stayed;
    EXPECT_NE(l.why.find("後の実行"), std::string::npos) << l.why;
  }
  EXPECT_GT(stayed, 0u);
  EXPECT_LT(stayed, r.lines.size()) << "words only the first run used go";
  EXPECT_NE(d.Masters(), masters);
  EXPECT_NE(d.Masters(), masters_before);
  EXPECT_TRUE(d.dir.Exists("drive/現場D/B-8/N1A.txt"));

  // Undone too, the second run leaves the lines the first run's undo kept:
  // that undo has settled them, and they are harmless.
  UndoReport later = d.Undo(second.run_id);
  EXPECT_EQ(UndoExitCode(later), 0) << Reasons(later);
  EXPECT_TRUE(later.lines.empty());
}

TEST(UndoTest, ARecordThatCannotBeWrittenFailsEveryDataSetUnlessTurnedOff) {
  UndoDrive d;
  const Tree before = d.Drive();
  d.dir.Write("state/runs", "a file where the records' folder goes");
  RunReport run = d.Convert();
  EXPECT_EQ(run.converted, 0u);
  ASSERT_EQ(run.failed(), 5u);
  for (const DataSetResult& f : run.failures) {
    EXPECT_NE(f.error.reason().find("元に戻すための記録を書き出せない"), std::string::npos)
        << f.error.ToString();
  }
  EXPECT_TRUE(run.run_id.empty());
  EXPECT_EQ(d.Drive(), before) << "nothing goes without its way back";

  RunReport off = d.Convert(RealFileSystem(), /*record=*/false);
  EXPECT_EQ(off.converted, 5u) << off.text;
  EXPECT_TRUE(off.run_id.empty());
}

TEST(UndoTest, KeepsTheLastRunsThatConvertedOnly) {
  UndoDrive d;
  std::vector<std::string> ids;
  for (size_t i = 0; i < RunRecordStore::kKeptRuns + 2; ++i) {
    // Each run after the first converts one new data set.
    if (i > 0) {
      const std::string site = d.dir.Path("drive/現場" + std::to_string(i));
      fs::create_directories(test::FsPath(site));
      fs::copy(test::FsPath(std::string(VER4CONV_SOURCE_DIR) + "/examples/sample/drive/現場A/B-1"),
               test::FsPath(site + "/B-1"), fs::copy_options::recursive);
    }
    RunReport r = d.Convert();
    ASSERT_GT(r.converted, 0u) << r.text;
    ids.push_back(r.run_id);
    // A run that converts nothing leaves no record: it neither pushes one
    // that can be undone out of the kept ones nor is the newest an undo
    // without an id takes.
    RunReport nothing = d.Convert();
    EXPECT_EQ(nothing.converted, 0u) << nothing.text;
    EXPECT_TRUE(nothing.run_id.empty()) << nothing.run_id;
  }
  std::vector<KeptRun> runs;
  ASSERT_TRUE(ListKeptRuns(RealFileSystem(), d.Runs(), &runs).ok());
  ASSERT_EQ(runs.size(), RunRecordStore::kKeptRuns);
  EXPECT_EQ(runs.front().id, ids.back());
  EXPECT_EQ(runs.back().id, ids[2]);
  EXPECT_EQ(runs.front().data_sets, 1u);
  UndoReport newest = d.Undo();
  EXPECT_EQ(newest.run_id, ids.back());
  EXPECT_EQ(newest.put_back, 1u) << Reasons(newest);
  // Nothing of the two oldest is left in the store.
  for (const std::string& name : test::Names(d.Runs())) {
    EXPECT_EQ(name.find(ids[0]), std::string::npos) << name;
    EXPECT_EQ(name.find(ids[1]), std::string::npos) << name;
  }
  EXPECT_NE(d.dir.Read("state/ver4conv.log").find("古い実行の記録を削除しました: " + ids[0]),
            std::string::npos);
}

// Counts, by file name, the opens for reading and the look-ups of a file's
// information below `under` (the temporary names all as one).
class CountingFileSystem : public FileSystemWrapper {
 public:
  CountingFileSystem(FileSystem* target, std::string under)
      : FileSystemWrapper(target), under_(std::move(under)) {}

  Status OpenForReadNoFollow(const std::string& path,
                             std::unique_ptr<ReadableFile>* file) override {
    Add("open ", path);
    return FileSystemWrapper::OpenForReadNoFollow(path, file);
  }
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    Add("open ", path);
    return FileSystemWrapper::OpenForRead(path, file);
  }
  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    Add("info ", path);
    return FileSystemWrapper::GetFileInfo(path, info);
  }

  std::map<std::string, int> counts() const {
    std::lock_guard<std::mutex> hold(mu_);
    return counts_;
  }

 private:
  void Add(const char* what, const std::string& path) {
    if (path.compare(0, under_.size(), under_) != 0) return;
    std::string dir, name;
    SplitPath(path, &dir, &name);
    std::lock_guard<std::mutex> hold(mu_);
    ++counts_[what + (IsTempName(name) ? std::string("(temporary)") : name)];
  }

  const std::string under_;
  mutable std::mutex mu_;  // the commits run on a thread of their own
  std::map<std::string, int> counts_;
};

// The record keeps what the conversion read of the files the commit
// deletes, and asks nothing of the outputs it wrote: with it, a run opens
// those inputs and looks up the temporary files no more often than
// without it. (Where an open does not tell what it opened, Windows, the
// commit's note goes by a look-up after the read, and the record reads
// the file as the note finds it.) What is put back is still every byte
// and time.
TEST(UndoTest, TheRecordReadsNoConsumedInputAgainNorAsksOutputsTheirTimes) {
  std::map<std::string, int> counts[2];
  bool open_tells = false;
  for (bool record : {false, true}) {
    UndoDrive d;
    std::unique_ptr<ReadableFile> probe;
    ASSERT_TRUE(
        RealFileSystem()->OpenForReadNoFollow(d.dir.Path("drive/現場C/B-7/X1.TXT"), &probe).ok());
    FileInfo info;
    open_tells = probe->InfoAtOpen(&info);
    CountingFileSystem counting(RealFileSystem(), d.dir.Path("drive"));
    ASSERT_TRUE(d.Convert(&counting, record).complete());
    counts[record] = counting.counts();
  }
  if (!open_tells) std::cout << "skipped here: the consumed inputs' reads (opens tell nothing)\n";
  const auto counted = [&](const std::string& what) {
    const std::string name = what.substr(what.find(' ') + 1);
    return name == "(temporary)" || (open_tells && IsConsumedInput(name));
  };
  int consumed_opens = 0;
  int temporary_lookups = 0;
  for (const auto& [what, n] : counts[false]) {
    if (!counted(what)) continue;
    EXPECT_EQ(counts[true][what], n) << what;
    if (what == "info (temporary)") temporary_lookups += n;
    if (what.compare(0, 5, "open ") == 0 && what != "open (temporary)") consumed_opens += n;
  }
  EXPECT_GT(temporary_lookups, 0) << "N1A.txt's identity is asked for its commit's note";
  EXPECT_TRUE(!open_tells || consumed_opens > 0)
      << "the drive has titles and X5's headers to consume";
  for (const auto& [what, n] : counts[true]) {
    if (counted(what)) {
      EXPECT_EQ(counts[false].count(what), 1u) << what << " only with the record";
    }
  }
}

// A title input that the conversion read only in part (it stops at the
// rows the older release has), or that is larger than what is kept of a
// data set's reads, is saved whole all the same: the record reads it.
TEST(UndoTest, AConsumedInputNotKeptWholeIsSavedFromTheFile) {
  const struct {
    const char* name;
    size_t lines;
    size_t line_bytes;
  } cases[] = {
      {"read only in part", 400, 1500},
      {"larger than the share kept", 2, DataSet::kKeptReadBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UndoDrive d;
    std::string title;
    for (size_t i = 0; i < c.lines; ++i) {
      title += std::string(c.line_bytes, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    d.dir.Write("drive/現場C/B-7/titl01.txt", title);
    fs::last_write_time(test::FsPath(d.dir.Path("drive/現場C/B-7/titl01.txt")),
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
    const Tree before = d.Drive();
    ASSERT_TRUE(d.Convert().complete());
    ASSERT_FALSE(d.dir.Exists("drive/現場C/B-7/titl01.txt"));
    UndoReport r = d.Undo();
    EXPECT_EQ(UndoExitCode(r), 0) << Reasons(r);
    EXPECT_EQ(Differences(d.Drive(), before), "");
  }
}

// Changes titl02.txt of 現場C/B-7 once, at the first name change in that
// folder that `when` picks: after the conversion read it.
class ChangeTitleWhen : public test::AfterEachNameChange {
 public:
  ChangeTitleWhen(FileSystem* target, const UndoDrive* d,
                  std::function<bool(std::string_view)> when)
      : AfterEachNameChange(target), d_(d), when_(std::move(when)) {}
  static constexpr char kChanged[] = "changed by the user during the run\r\n";

 protected:
  Status After(const std::string& path, Status s) override {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    std::string base = dir.substr(dir.find_last_of("/\\") + 1);
    if (!changed_ && s.ok() && base == "B-7" && when_(name)) {
      changed_ = true;
      d_->dir.Write("drive/現場C/B-7/titl02.txt", kChanged);
    }
    return s;
  }

 private:
  const UndoDrive* d_;
  std::function<bool(std::string_view)> when_;
  bool changed_ = false;
};

// A consumed input that the user changes after the conversion read it is
// no longer what was read: the commit leaves it. Whether the change comes
// before the record is written or after, the undo then neither puts the
// older bytes over it nor takes its name for one made after the run: it
// stays as the user left it, and the rest of the data set goes back.
TEST(UndoTest, AConsumedInputChangedAfterItWasReadStaysAndTheRestGoesBack) {
  const struct {
    const char* name;
    std::function<bool(std::string_view)> when;
  } cases[] = {
      {"before the record is written",
       [](std::string_view name) { return IsTempNameOf(name, kCommitNoteName); }},
      {"after N1A.txt moved into place", [](std::string_view name) { return name == "N1A.txt"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UndoDrive d;
    Tree before = d.Drive();
    const Tree masters = d.Masters();
    ChangeTitleWhen changing(RealFileSystem(), &d, c.when);
    RunReport run = d.Convert(&changing);
    ASSERT_TRUE(run.complete()) << run.text;
    ASSERT_EQ(d.dir.Read("drive/現場C/B-7/titl02.txt"), ChangeTitleWhen::kChanged)
        << "the commit leaves what changed since it was read";
    EXPECT_FALSE(d.dir.Exists("drive/現場C/B-7/titl01.txt"));

    UndoReport r = d.Undo();
    EXPECT_EQ(UndoExitCode(r), 0) << Reasons(r);
    EXPECT_EQ(r.put_back, 5u);
    const std::string changed = "現場C/B-7/titl02.txt";
    ASSERT_EQ(before.count(changed), 1u);
    before[changed].first = ChangeTitleWhen::kChanged;
    before[changed].second = d.Drive()[changed].second;
    EXPECT_EQ(Differences(d.Drive(), before), "");
    EXPECT_EQ(Differences(d.Masters(), masters), "");
  }
}

// A kill at any call of the undo, then the undo run again, ends as the
// drive before the run; so does a kill of the run itself followed by an
// undo.
TEST(UndoTest, AKilledUndoOrRunEndsAsTheDriveBeforeOnceUndone) {
  for (Op op : {Op::kRename, Op::kDelete, Op::kCreate, Op::kSyncDir}) {
    for (int n = 1;; n += (op == Op::kDelete ? 5 : 1)) {
      SCOPED_TRACE(testing::Message()
                   << "undo stopped at call " << n << " of op " << static_cast<int>(op));
      UndoDrive d;
      const Tree before = d.Drive();
      const Tree masters = d.Masters();
      ASSERT_TRUE(d.Convert().complete());
      test::FaultyFileSystem faulty(RealFileSystem());
      faulty.StopAt(op, n);
      d.Undo("", false, &faulty);
      const bool reached = faulty.stopped();
      UndoReport r = d.Undo();
      EXPECT_EQ(UndoExitCode(r), 0) << Reasons(r);
      EXPECT_EQ(Differences(d.Drive(), before), "");
      EXPECT_EQ(Differences(d.Masters(), masters), "");
      if (!reached || HasFailure()) break;
    }
  }
  for (Op op : {Op::kRename, Op::kDelete, Op::kSyncDir}) {
    for (int n = 1;; n += (op == Op::kRename ? 7 : 3)) {
      SCOPED_TRACE(testing::Message()
                   << "run stopped at call " << n << " of op " << static_cast<int>(op));
      UndoDrive d;
      const Tree before = d.Drive();
      const Tree masters = d.Masters();
      test::FaultyFileSystem faulty(RealFileSystem());
      faulty.StopAt(op, n);
      d.Convert(&faulty);
      const bool reached = faulty.stopped();
      UndoReport r = d.Undo();
      if (r.error.IsNotFound()) {
        // Stopped before the run's record began: nothing was converted.
        EXPECT_EQ(Differences(d.Drive(), before), "");
      } else {
        EXPECT_EQ(UndoExitCode(r), 0) << Reasons(r);
        EXPECT_EQ(Differences(d.Drive(), before), "");
        EXPECT_EQ(Differences(d.Masters(), masters), "");
      }
      if (!reached || HasFailure()) break;
    }
  }
}

}  // namespace
}  // namespace ver4
