#include "masters/master_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using ::ver4::test::Sj;
using Op = test::FaultyFileSystem::Op;

constexpr MasterKind kMajiri = MasterKind::kMajiri;
constexpr MasterKind kShitu = MasterKind::kShitu;

// A line as the registration writes it in MAJIRI.TXT and SHITU.TXT.
std::string M(int code, const std::string& utf8_name) {
  char buf[8];
  snprintf(buf, sizeof buf, " %03d", code);
  return test::MasterLine(buf, Sj(utf8_name));
}

// The masters every case starts from, with `lines` where new lines go
// (before the first line of 400 or above).
std::string MajiriWith(const std::string& lines) {
  return M(12, "礫混じり") + M(200, "砂混じり") + lines + M(450, "有機物混じり");
}
std::string ShituWith(const std::string& lines) {
  return M(1, "砂質") + lines + M(450, "シルト質");
}
const std::string kMajiriBase = MajiriWith("");
const std::string kShituBase = ShituWith("");

// One step of a case: what a run does to the store, what another program
// does to the masters, or what must hold then.
struct Step {
  enum class Do {
    kLook,         // the data set in hand looks `text` up; `want` is its code, "" for none
    kInsert,       // the data set in hand inserts `text`; `want` is the code it gets
    kOwn,          // `text`'s line is this run's own (`yes`)
    kTheirs,       // another program saves the master as `text`
    kSeal,         // the data set's part of its commit is sealed
    kRunSealed,    // the sealed part runs as a data set's commit runs it
    kSettle,       // the sealed part is settled; `yes`: it reached the disk
    kStillAsRead,  // `yes`: what was used since the seal is as read
    kDrop,         // the data set in hand goes no further
    kCommit,       // the part is committed on its own
    kFailMoves,    // from now on every move of a path holding `text` fails
    kHeal,         // no call fails any more
    kDisk,         // the master holds `text`
    kWarned,       // `count` lines were put back so far
    kLost,         // the codes found lost since the last look are `codes`
    kOwned,        // OwnLines is `owned`
  };
  Do what = Do::kSeal;
  MasterKind kind = kMajiri;
  std::string text;
  std::string want;
  bool yes = true;  // for kOwn, kSettle, kStillAsRead; for kRunSealed and kCommit: succeeds
  size_t count = 0;
  std::vector<long long> codes;
  std::vector<std::tuple<MasterKind, long long, std::string>> owned;  // UTF-8 words
};

Step Make(Step::Do what, MasterKind kind = kMajiri, std::string text = "", std::string want = "",
          bool yes = true) {
  Step s;
  s.what = what;
  s.kind = kind;
  s.text = std::move(text);
  s.want = std::move(want);
  s.yes = yes;
  return s;
}
Step Look(const std::string& word, const std::string& code, MasterKind kind = kMajiri) {
  return Make(Step::Do::kLook, kind, word, code);
}
Step Insert(const std::string& word, const std::string& code, MasterKind kind = kMajiri) {
  return Make(Step::Do::kInsert, kind, word, code);
}
Step Own(const std::string& word, bool own, MasterKind kind = kMajiri) {
  return Make(Step::Do::kOwn, kind, word, "", own);
}
Step Theirs(const std::string& bytes, MasterKind kind = kMajiri) {
  return Make(Step::Do::kTheirs, kind, bytes);
}
Step Seal() { return Make(Step::Do::kSeal); }
// A failure names the master of `kind`.
Step RunSealed(bool ok, MasterKind kind = kMajiri) {
  return Make(Step::Do::kRunSealed, kind, "", "", ok);
}
Step Settle(bool published) { return Make(Step::Do::kSettle, kMajiri, "", "", published); }
Step StillAsRead(bool same) { return Make(Step::Do::kStillAsRead, kMajiri, "", "", same); }
Step Drop() { return Make(Step::Do::kDrop); }
Step Commit(bool ok, MasterKind kind = kMajiri) {
  return Make(Step::Do::kCommit, kind, "", "", ok);
}
Step FailMoves(const std::string& of) { return Make(Step::Do::kFailMoves, kMajiri, of); }
Step Heal() { return Make(Step::Do::kHeal); }
Step Disk(const std::string& bytes, MasterKind kind = kMajiri) {
  return Make(Step::Do::kDisk, kind, bytes);
}
Step Warned(size_t n) {
  Step s = Make(Step::Do::kWarned);
  s.count = n;
  return s;
}
Step Lost(std::vector<long long> codes) {
  Step s = Make(Step::Do::kLost);
  s.codes = std::move(codes);
  return s;
}
Step Owned(std::vector<std::tuple<MasterKind, long long, std::string>> owned) {
  Step s = Make(Step::Do::kOwned);
  s.owned = std::move(owned);
  return s;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// The states a master goes through in a run, each followed to what the next
// data set sees and to what the disk holds: read, changed by this run,
// changed on disk by another program, committed (whole, or in part when a
// later master's move fails), sealed while the next data set is converted,
// and dropped with a failed data set. Each case runs twice: over masters
// saved long ago, told apart by their identity, size and time, and over
// masters saved just now, whose time proves nothing and whose bytes tell.
TEST(MasterStoreTest, States) {
  const std::vector<Case> cases = {
      {"read: nothing is written, and the next data set finds the same",
       {Look("砂混じり", "200"), Own("砂混じり", false), Seal(), RunSealed(true), Settle(true),
        Disk(kMajiriBase), Look("砂混じり", "200"), Look("貝殻混じり", ""), Commit(true),
        Disk(kMajiriBase), Owned({})}},
      {"changed by this run: seen at once, on disk only once committed, then found again",
       {Insert("貝殻混じり", "201"), Look("貝殻混じり", "201"), Own("貝殻混じり", true),
        Disk(kMajiriBase), Seal(), Disk(kMajiriBase), Owned({}), RunSealed(true),
        Disk(MajiriWith(M(201, "貝殻混じり"))), Settle(true), Owned({{kMajiri, 201, "貝殻混じり"}}),
        Look("貝殻混じり", "201"), Insert("木片混じり", "202"), Commit(true),
        Disk(MajiriWith(M(201, "貝殻混じり") + M(202, "木片混じり")))}},
      {"changed on disk by another program during a data set: its commit fails, theirs stays, "
       "and the next data set reads theirs",
       {Insert("貝殻混じり", "201"), Theirs(MajiriWith(M(201, "木片混じり"))), Seal(),
        RunSealed(false), Settle(false), Disk(MajiriWith(M(201, "木片混じり"))), Owned({}),
        Look("木片混じり", "201"), Own("木片混じり", false), Look("貝殻混じり", ""),
        Insert("貝殻混じり", "202"), Commit(true),
        Disk(MajiriWith(M(201, "木片混じり") + M(202, "貝殻混じり")))}},
      {"changed on disk by another program between data sets: read again",
       {Look("砂混じり", "200"), Commit(true), Theirs(M(12, "礫混じり") + M(300, "砂混じり")),
        Look("砂混じり", "300"), Insert("貝殻混じり", "301"), Commit(true),
        Disk(M(12, "礫混じり") + M(300, "砂混じり") + M(301, "貝殻混じり"))}},
      {"committed, then saved by another program without the line: put back while its code "
       "is free, and written with the next commit",
       {Insert("貝殻混じり", "201"), Commit(true), Theirs(kMajiriBase), Look("貝殻混じり", "201"),
        Warned(1), Lost({}), Disk(kMajiriBase), Commit(true),
        Disk(MajiriWith(M(201, "貝殻混じり"))), Owned({{kMajiri, 201, "貝殻混じり"}})}},
      {"committed, then its code given to another word by another program: the code is lost "
       "and the word gets the next one",
       {Insert("貝殻混じり", "201"), Commit(true), Theirs(MajiriWith(M(201, "木片混じり"))),
        Look("木片混じり", "201"), Lost({201}), Warned(0), Look("貝殻混じり", ""),
        Insert("貝殻混じり", "202"), Commit(true),
        Disk(MajiriWith(M(201, "木片混じり") + M(202, "貝殻混じり"))),
        Owned({{kMajiri, 202, "貝殻混じり"}})}},
      {"dropped with a failed data set: nothing is written and its codes are given out again",
       {Insert("貝殻混じり", "201"), Drop(), Disk(kMajiriBase), Look("貝殻混じり", ""),
        Insert("木片混じり", "201"), Commit(true), Disk(MajiriWith(M(201, "木片混じり"))),
        Owned({{kMajiri, 201, "木片混じり"}})}},
      {"sealed while the next data set is converted: it sees the sealed words and takes the "
       "codes after them",
       {Insert("貝殻混じり", "201"), Seal(), Look("貝殻混じり", "201"), Own("貝殻混じり", true),
        Insert("木片混じり", "202"), RunSealed(true), Disk(MajiriWith(M(201, "貝殻混じり"))),
        Settle(true), StillAsRead(true), Seal(), RunSealed(true), Settle(true),
        Disk(MajiriWith(M(201, "貝殻混じり") + M(202, "木片混じり"))),
        Owned({{kMajiri, 201, "貝殻混じり"}, {kMajiri, 202, "木片混じり"}})}},
      {"sealed, and its commit failed: the next data set's insertions go with it, and once "
       "dropped it is converted again from the disk",
       {Insert("貝殻混じり", "201"), Seal(), Insert("木片混じり", "202"), FailMoves("MAJIRI.TXT"),
        RunSealed(false), Settle(false), Disk(kMajiriBase), Drop(), Heal(), Look("貝殻混じり", ""),
        Look("木片混じり", ""), Insert("木片混じり", "201"), Commit(true),
        Disk(MajiriWith(M(201, "木片混じり"))), Owned({{kMajiri, 201, "木片混じり"}})}},
      {"sealed and published, then saved by another program before the next seal: what was "
       "converted since does not stand",
       {Insert("貝殻混じり", "201"), Seal(), Look("砂混じり", "200"), RunSealed(true),
        Theirs(MajiriWith(M(201, "貝殻混じり") + M(202, "木片混じり"))), Settle(true),
        StillAsRead(false), Drop(), Look("木片混じり", "202"), Own("木片混じり", false),
        Own("貝殻混じり", true), StillAsRead(true), Commit(true),
        Disk(MajiriWith(M(201, "貝殻混じり") + M(202, "木片混じり"))), Warned(0), Lost({})}},
      {"published in part: the master moved before the failure keeps the line as this run's "
       "own; the other forgets its insertion",
       {Insert("貝殻混じり", "201"), Insert("泥質", "200", kShitu), Seal(), FailMoves("/SHITU.TXT"),
        RunSealed(false, kShitu), Settle(false), Disk(MajiriWith(M(201, "貝殻混じり"))),
        Disk(kShituBase, kShitu), Heal(), Look("貝殻混じり", "201"), Own("貝殻混じり", true),
        Look("泥質", "", kShitu), Insert("泥質", "200", kShitu), Commit(true),
        Disk(ShituWith(M(200, "泥質")), kShitu),
        Owned({{kMajiri, 201, "貝殻混じり"}, {kShitu, 200, "泥質"}})}},
  };

  // A fatal failure ends its case; the next case runs all the same.
  auto run = [](const Case& c, bool saved_long_ago) {
    ScratchDir dir;
    dir.Write("MAJIRI.TXT", kMajiriBase);
    dir.Write("SHITU.TXT", kShituBase);
    if (saved_long_ago) {
      for (const char* name : {"MAJIRI.TXT", "SHITU.TXT"}) {
        const std::filesystem::path p = test::FsPath(dir.Path(name));
        std::filesystem::last_write_time(
            p, std::filesystem::last_write_time(p) - std::chrono::hours(24));
      }
    }
    test::FaultyFileSystem fs(RealFileSystem());
    MasterStore store(&fs);
    std::unique_ptr<MasterCommit> sealed;
    std::vector<Warning> warnings;
    auto name_of = [&](MasterKind kind) { return dir.Path(SpecOf(kind).name); };
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      StoredMaster* m = nullptr;
      if (step.what == Step::Do::kLook || step.what == Step::Do::kInsert ||
          step.what == Step::Do::kOwn) {
        Status s = store.Get(dir.Path(""), step.kind, &m, &warnings);
        ASSERT_TRUE(s.ok()) << s.ToString();
      }
      switch (step.what) {
        case Step::Do::kLook: {
          const MasterEntry* e = m->FindRegistered(Sj(step.text));
          EXPECT_EQ(e != nullptr ? e->code : "", step.want);
          break;
        }
        case Step::Do::kInsert: {
          std::string code;
          Status s = store.Insert(m, Sj(step.text), &code);
          ASSERT_TRUE(s.ok()) << s.ToString();
          EXPECT_EQ(code, step.want);
          const MasterEntry* e = m->FindRegistered(Sj(step.text));
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(e->code, step.want);
          break;
        }
        case Step::Do::kOwn: {
          const MasterEntry* e = m->FindRegistered(Sj(step.text));
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(m->IsOwn(*e), step.yes);
          break;
        }
        case Step::Do::kTheirs: {
          // Saved as a new file moved over the master, as an editor saves:
          // a file of its own, whatever its size.
          const std::string name = SpecOf(step.kind).name;
          dir.Write(name + ".new", step.text);
          std::filesystem::rename(test::FsPath(dir.Path(name + ".new")),
                                  test::FsPath(dir.Path(name)));
          break;
        }
        case Step::Do::kSeal:
          ASSERT_EQ(sealed, nullptr) << "the commit sealed before is not settled";
          sealed = store.Seal();
          break;
        case Step::Do::kRunSealed: {
          ASSERT_NE(sealed, nullptr);
          std::vector<PendingFile*> files;
          Status s = sealed->Prepare(&files);
          if (s.ok()) s = PendingFile::FinishAll(&fs, files);
          if (s.ok()) s = sealed->Publish();
          sealed->Finish();
          EXPECT_EQ(s.ok(), step.yes) << s.ToString();
          if (!step.yes) {
            EXPECT_EQ(s.file(), name_of(step.kind));
          }
          break;
        }
        case Step::Do::kSettle:
          ASSERT_NE(sealed, nullptr);
          EXPECT_EQ(store.Settle(*sealed), step.yes);
          sealed.reset();
          break;
        case Step::Do::kStillAsRead:
          EXPECT_EQ(store.StillAsRead(), step.yes);
          break;
        case Step::Do::kDrop:
          store.Drop();
          break;
        case Step::Do::kCommit: {
          Status s = store.Commit();
          EXPECT_EQ(s.ok(), step.yes) << s.ToString();
          if (!step.yes) {
            EXPECT_EQ(s.file(), name_of(step.kind));
          }
          break;
        }
        case Step::Do::kFailMoves:
          fs.FailPath(Op::kRename, step.text);
          break;
        case Step::Do::kHeal:
          fs.Reset();
          break;
        case Step::Do::kDisk:
          EXPECT_EQ(dir.Read(SpecOf(step.kind).name), step.text);
          break;
        case Step::Do::kWarned:
          EXPECT_EQ(warnings.size(), step.count);
          for (const Warning& w : warnings) EXPECT_EQ(w.file, name_of(kMajiri));
          break;
        case Step::Do::kLost: {
          std::vector<long long> codes;
          for (const LostCode& lost : store.TakeLost()) codes.push_back(lost.code.code);
          EXPECT_EQ(codes, step.codes);
          break;
        }
        case Step::Do::kOwned: {
          std::vector<std::tuple<MasterKind, long long, std::string>> owned;
          for (const MasterStore::OwnLine& line : store.OwnLines()) {
            EXPECT_EQ(line.master, name_of(line.kind));
            owned.emplace_back(line.kind, line.code, line.word);
          }
          std::vector<std::tuple<MasterKind, long long, std::string>> want;
          for (const auto& [kind, code, word] : step.owned) want.emplace_back(kind, code, Sj(word));
          EXPECT_EQ(owned, want);
          break;
        }
      }
    }
    EXPECT_EQ(sealed, nullptr) << "every sealed commit is settled";
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  };
  for (const Case& c : cases) {
    for (bool saved_long_ago : {true, false}) {
      SCOPED_TRACE(std::string(c.name) +
                   (saved_long_ago ? " (saved long ago)" : " (saved just now)"));
      run(c, saved_long_ago);
    }
  }
}

// What the masters' folder is asked in a run of data sets that each insert
// a line: what an interrupted replacement left goes at the first commit
// (the folder is listed once, not for every data set), and an answer of
// StillAsRead just before the seal is the commit's first check; the check
// at the move is made every time.
TEST(MasterStoreTest, OneListingForLeftoversAndOneAnswerBeforeTheSeal) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", kMajiriBase);
  const std::filesystem::path p = test::FsPath(dir.Path("MAJIRI.TXT"));
  std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::hours(24));
  const std::string killed = TempNameFor("MAJIRI.TXT");
  dir.Write(killed, "left by a killed run");
  test::FaultyFileSystem fs(RealFileSystem());
  MasterStore store(&fs);
  std::vector<Warning> warnings;
  // Inserts `word`, seals (after StillAsRead when `asked`) and runs the
  // commit; the listings and the looks at files (sizes) the commit made
  // before its flush.
  auto convert = [&](const std::string& word, bool asked, int* listings, int* looks) {
    StoredMaster* m = nullptr;
    ASSERT_TRUE(store.Get(dir.Path(""), kMajiri, &m, &warnings).ok());
    std::string code;
    ASSERT_TRUE(store.Insert(m, Sj(word), &code).ok());
    if (asked) {
      ASSERT_TRUE(store.StillAsRead());
    }
    std::unique_ptr<MasterCommit> sealed = store.Seal();
    const int lists = fs.Count(Op::kList);
    const int sizes = fs.Count(Op::kSize);
    std::vector<PendingFile*> files;
    Status s = sealed->Prepare(&files);
    *listings = fs.Count(Op::kList) - lists;
    *looks = fs.Count(Op::kSize) - sizes;
    if (s.ok()) s = PendingFile::FinishAll(&fs, files);
    if (s.ok()) s = sealed->Publish();
    sealed->Finish();
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(store.Settle(*sealed));
  };
  int listings = 0, looks = 0;
  convert("貝殻混じり", false, &listings, &looks);
  EXPECT_EQ(listings, 1);
  EXPECT_EQ(looks, 1);
  EXPECT_FALSE(dir.ExistsExactly(killed));
  // Not this run's, and planted while it holds the folder: left alone.
  const std::string planted = TempNameFor("MAJIRI.TXT");
  dir.Write(planted, "planted");
  convert("木片混じり", true, &listings, &looks);
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(looks, 0);
  EXPECT_TRUE(dir.ExistsExactly(planted));
  // Another program's save after StillAsRead answered is still caught at
  // the move.
  StoredMaster* m = nullptr;
  ASSERT_TRUE(store.Get(dir.Path(""), kMajiri, &m, &warnings).ok());
  std::string code;
  ASSERT_TRUE(store.Insert(m, Sj("泥混じり"), &code).ok());
  ASSERT_TRUE(store.StillAsRead());
  std::unique_ptr<MasterCommit> sealed = store.Seal();
  dir.Write("MAJIRI.TXT.new", MajiriWith(M(203, "砂利混じり")));
  std::filesystem::rename(test::FsPath(dir.Path("MAJIRI.TXT.new")), p);
  std::vector<PendingFile*> files;
  Status s = sealed->Prepare(&files);
  if (s.ok()) s = PendingFile::FinishAll(&fs, files);
  if (s.ok()) s = sealed->Publish();
  sealed->Finish();
  EXPECT_EQ(s.file(), dir.Path("MAJIRI.TXT"));
  EXPECT_FALSE(store.Settle(*sealed));
  EXPECT_EQ(dir.Read("MAJIRI.TXT"), MajiriWith(M(203, "砂利混じり")));
}

}  // namespace
}  // namespace ver4
