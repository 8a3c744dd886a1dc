// What only the POSIX file system does: links, permissions, errno texts and
// the settings directory from the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_error.h"
#include "testing/child_posix.h"
#include "testing/files.h"
#include "testing/lock_holder_posix.h"
#include "testing/scratch.h"
#include "testing/unprivileged_posix.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;

// Both listings give the same names and kinds; the one for a walk sizes only
// the files asked for (whatever their letter case), so that a drive scan
// costs no call per entry.
TEST(PosixFileSystemTest, ListDirectoryReportsKindsAndDoesNotFollowLinks) {
  ScratchDir dir;
  dir.Write("a.txt", "abc");
  dir.Write("b.txt", "de");
  dir.Write("empty.txt", "");
  dir.Write("sub/inner.txt", "inside");
  ASSERT_TRUE(test::MakeLink(dir.Path("sub"), dir.Path("dirlink")));
  ASSERT_TRUE(test::MakeLink(dir.Path("a.txt"), dir.Path("filelink")));
  ASSERT_TRUE(test::MakeLink(dir.Path("gone"), dir.Path("broken")));
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);

  struct Want {
    const char* name;
    EntryKind kind;
    uint64_t size;       // from ListDirectory
    uint64_t walk_size;  // from ListDirectoryForWalk sizing "A.TXT" only
  };
  const Want want[] = {
      {"a.txt", EntryKind::kFile, 3, 3},     {"b.txt", EntryKind::kFile, 2, 0},
      {"broken", EntryKind::kLink, 0, 0},    {"dirlink", EntryKind::kLink, 0, 0},
      {"empty.txt", EntryKind::kFile, 0, 0}, {"fifo", EntryKind::kOther, 0, 0},
      {"filelink", EntryKind::kLink, 0, 0},  {"sub", EntryKind::kDirectory, 0, 0},
  };
  const std::string_view sized[] = {"A.TXT"};
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "ListDirectoryForWalk" : "ListDirectory");
    std::vector<DirEntry> entries;
    Status s = walk ? RealFileSystem()->ListDirectoryForWalk(dir.path(), sized, &entries)
                    : RealFileSystem()->ListDirectory(dir.path(), &entries);
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, want[i].name);
      EXPECT_EQ(entries[i].kind, want[i].kind) << want[i].name;
      EXPECT_EQ(entries[i].size, walk ? want[i].walk_size : want[i].size) << want[i].name;
    }
  }
  std::vector<DirEntry> entries = {{"stale", EntryKind::kFile, 1}};
  Status s = RealFileSystem()->ListDirectoryForWalk(dir.Path("gone"), sized, &entries);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_TRUE(entries.empty());
}

// Run where permissions bind (as nobody when the suite runs as root). A
// folder beside the locked one takes the same file, so the denial is the
// lock's and not that of a folder on the way.
TEST(PosixFileSystemTest, PermissionDeniedIsReportedAsSuch) {
  ScratchDir dir;
  dir.Write("locked/keep.txt", "x");
  dir.Write("open/keep.txt", "x");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.Path("locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.Path("open").c_str(), 0777), 0);
  const std::string got = test::RunUnprivileged([&dir] {
    std::string out;
    for (const char* sub : {"open/new.txt", "locked/new.txt"}) {
      std::unique_ptr<WritableFile> f;
      Status s = RealFileSystem()->CreateWritable(dir.Path(sub), &f);
      if (f != nullptr) (void)f->Close();
      out += std::string(sub) + ": " + (s.ok() ? "ok" : s.ToString()) + "\n";
    }
    return out;
  });
  ::chmod(dir.Path("locked").c_str(), 0755);
  EXPECT_EQ(got, "open/new.txt: ok\nlocked/new.txt: " +
                     Status::IoError(dir.Path("locked/new.txt"),
                                     "アクセスが拒否されました（権限がありません）")
                         .ToString() +
                     "\n");
  EXPECT_FALSE(dir.Exists("locked/new.txt"));
}

// What stands at the name a call is given, when it is not a plain file.
enum class Planted { kNothing, kFile, kLinkToFile, kDanglingLink, kFifo, kDirectory };

// Plants `what` at dir/name; the link targets are dir/outside.txt (which
// holds "outside") and dir/nowhere.
void Plant(const ScratchDir& dir, const std::string& name, Planted what) {
  dir.Write("outside.txt", "outside");
  const std::string path = dir.Path(name);
  switch (what) {
    case Planted::kNothing:
      break;
    case Planted::kFile:
      dir.Write(name, "old");
      break;
    case Planted::kLinkToFile:
      ASSERT_TRUE(test::MakeLink(dir.Path("outside.txt"), path));
      break;
    case Planted::kDanglingLink:
      ASSERT_TRUE(test::MakeLink(dir.Path("nowhere"), path));
      break;
    case Planted::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Planted::kDirectory:
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      break;
  }
}

// Runs call, which must not wait on the FIFO at fifo_path. Should it wait
// (a regression), the FIFO's other end is opened so that the call returns
// and the test fails instead of hanging.
Status WithoutWaiting(const std::string& fifo_path, const std::function<Status()>& call) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return result.get();
  int fd = ::open(fifo_path.c_str(), O_RDWR | O_NONBLOCK);
  Status s = result.get();
  if (fd >= 0) ::close(fd);
  ADD_FAILURE() << "the call waited on the FIFO " << fifo_path << " (" << s.ToString() << ")";
  return s;
}

// Every open refuses what is not a regular file at once; the calls for
// names others may have planted something at never follow a link, and a
// new file is made only where nothing stood.
TEST(PosixFileSystemTest, OpensNeverWaitNorFollowWhereTheyMustNot) {
  enum class Call { kRead, kReadNoFollow, kCreate, kCreateNew };
  struct Case {
    Call call;
    Planted planted;
    bool ok;
  };
  const Case cases[] = {
      {Call::kRead, Planted::kFile, true},
      {Call::kRead, Planted::kLinkToFile, true},
      {Call::kRead, Planted::kFifo, false},
      {Call::kRead, Planted::kDirectory, false},
      {Call::kReadNoFollow, Planted::kFile, true},
      {Call::kReadNoFollow, Planted::kLinkToFile, false},
      {Call::kReadNoFollow, Planted::kFifo, false},
      {Call::kCreate, Planted::kNothing, true},
      {Call::kCreate, Planted::kFile, true},
      {Call::kCreate, Planted::kFifo, false},
      {Call::kCreateNew, Planted::kNothing, true},
      {Call::kCreateNew, Planted::kFile, false},
      {Call::kCreateNew, Planted::kLinkToFile, false},
      {Call::kCreateNew, Planted::kDanglingLink, false},
      {Call::kCreateNew, Planted::kFifo, false},
      {Call::kCreateNew, Planted::kDirectory, false},
  };
  FileSystem* fs = RealFileSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(c.call) << ", planted "
                                      << static_cast<int>(c.planted));
    ScratchDir dir;
    Plant(dir, "name", c.planted);
    const std::string path = dir.Path("name");
    std::unique_ptr<ReadableFile> in;
    std::unique_ptr<WritableFile> out;
    Status s = WithoutWaiting(path, [&] {
      switch (c.call) {
        case Call::kRead:
          return fs->OpenForRead(path, &in);
        case Call::kReadNoFollow:
          return fs->OpenForReadNoFollow(path, &in);
        case Call::kCreate:
          return fs->CreateWritable(path, &out);
        case Call::kCreateNew:
          break;
      }
      return fs->CreateNewWritable(path, &out);
    });
    EXPECT_EQ(s.ok(), c.ok) << s.ToString();
    if (!s.ok()) {
      EXPECT_EQ(s.file(), path);
      EXPECT_FALSE(s.reason().empty());
    }
    if (out) {
      ASSERT_TRUE(out->Append("new").ok());
      ASSERT_TRUE(out->Close().ok());
      EXPECT_EQ(dir.Read("name"), "new");
    }
    if (in) {
      char buf[16];
      size_t got = 0;
      ASSERT_TRUE(in->ReadAt(0, sizeof buf, buf, &got).ok());
      EXPECT_EQ(std::string(buf, got), c.planted == Planted::kFile ? "old" : "outside");
    }
    EXPECT_EQ(dir.Read("outside.txt"), "outside");
    EXPECT_FALSE(dir.Exists("nowhere"));
  }
}

// The size an open tells is the file's as it was opened; a file that grew
// since (POSIX lets a file grow under its readers) is read to its new end
// all the same.
TEST(PosixFileSystemTest, SizeAtOpenAndAFileGrownSince) {
  ScratchDir dir;
  for (bool no_follow : {false, true}) {
    SCOPED_TRACE(no_follow);
    dir.Write("in.txt", "0123456789");
    std::unique_ptr<ReadableFile> f;
    Status s = no_follow ? RealFileSystem()->OpenForReadNoFollow(dir.Path("in.txt"), &f)
                         : RealFileSystem()->OpenForRead(dir.Path("in.txt"), &f);
    ASSERT_TRUE(s.ok());
    uint64_t size = 0;
    ASSERT_TRUE(f->SizeAtOpen(&size));
    EXPECT_EQ(size, 10u);
    const std::string more = no_follow ? "abcdefghij" : "";
    dir.Write("in.txt", "0123456789" + std::string("ABCDEFGHIJ") + more);
    char buf[64];
    size_t got = 0;
    ASSERT_TRUE(f->ReadAt(4, sizeof buf, buf, &got).ok());
    EXPECT_EQ(std::string(buf, got), "456789ABCDEFGHIJ" + more);
  }
}

TEST(PosixErrorTest, Table) {
  struct Case {
    int error_number;
    Status::Code code;
    const char* reason;
  };
  const Case cases[] = {
      {ENOENT, Status::Code::kNotFound, "ファイルが見つかりません"},
      {ENOTDIR, Status::Code::kNotFound, "パスの途中にフォルダではないものがあります"},
      {EACCES, Status::Code::kIoError, "アクセスが拒否されました（権限がありません）"},
      {EPERM, Status::Code::kIoError, "アクセスが拒否されました（権限がありません）"},
      {ENOSPC, Status::Code::kIoError, "ディスクの空き容量が不足しています"},
      {EROFS, Status::Code::kIoError, "読み取り専用のドライブです"},
      {EIO, Status::Code::kIoError, "読み書き中にエラーが発生しました"},
      {EISDIR, Status::Code::kIoError, "ファイルではなくフォルダです"},
      {EBUSY, Status::Code::kIoError, "ファイルが使用中です"},
      {ETXTBSY, Status::Code::kIoError, "ファイルが使用中です"},
      {EMFILE, Status::Code::kIoError, "同時に開いているファイルが多すぎます"},
  };
  for (const Case& c : cases) {
    Status s = PosixError("/d/X1.TXT", c.error_number);
    EXPECT_EQ(s.code(), c.code) << c.error_number;
    EXPECT_EQ(s.file(), "/d/X1.TXT") << c.error_number;
    EXPECT_EQ(s.reason(), c.reason) << c.error_number;
  }
  // Anything else still says what the system said.
  Status other = PosixError("/d/X1.TXT", EXDEV);
  EXPECT_EQ(other.code(), Status::Code::kIoError);
  EXPECT_EQ(other.reason(), std::string("エラーが発生しました（") + std::strerror(EXDEV) + "）");
}

// A path directly under the root splits into "" and a name; "" is the root.
TEST(ResolveNameTest, ResolvesUnderTheRoot) {
  std::vector<DirEntry> root;
  ASSERT_TRUE(RealFileSystem()->ListDirectory("/", &root).ok());
  // An entry with a lower-case letter and no case variant beside it.
  const DirEntry* pick = nullptr;
  for (const DirEntry& e : root) {
    if (std::none_of(e.name.begin(), e.name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      continue;
    int variants = 0;
    for (const DirEntry& o : root) variants += EqualsIgnoreAsciiCase(o.name, e.name);
    if (variants == 1) {
      pick = &e;
      break;
    }
  }
  if (pick == nullptr) GTEST_SKIP() << "no suitable entry in /";
  std::string upper = pick->name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string actual;
  ASSERT_TRUE(RealFileSystem()->ResolveName(JoinPath("", upper), &actual).ok());
  EXPECT_EQ(actual, "/" + pick->name);
}

// Whose a file is, as the account running now tells: in a child that
// changed its account after this process's file system was made, the files
// this account made are another's, and the child's own are its own.
TEST(PosixFileSystemTest, OwnerIsToldAgainstTheAccountRunningNow) {
  ScratchDir dir;
  dir.Write("mine.txt", "m");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  FileInfo info;
  ASSERT_TRUE(RealFileSystem()->GetFileInfo(dir.Path("mine.txt"), &info).ok());
  EXPECT_FALSE(OwnedByAnotherAccount(info));
  const std::string got = test::RunUnprivileged([&dir] {
    std::string out;
    std::unique_ptr<WritableFile> f;
    if (!RealFileSystem()->CreateNewWritable(dir.Path("theirs.txt"), &f).ok()) return out;
    (void)f->Close();
    for (const char* name : {"mine.txt", "theirs.txt"}) {
      FileInfo seen;
      if (!RealFileSystem()->GetFileInfo(dir.Path(name), &seen).ok()) return out;
      out += std::string(name) + (OwnedByAnotherAccount(seen) ? ": another's\n" : ": own\n");
    }
    return out;
  });
  // Without the superuser's rights the child runs as this account.
  EXPECT_EQ(got, ::geteuid() == 0 ? "mine.txt: another's\ntheirs.txt: own\n"
                                  : "mine.txt: own\ntheirs.txt: own\n");
}

// --- OpenFolder ---

// Below the root no component may be a link, whichever it is; "." is no
// component, and ".." is refused before anything is opened.
TEST(PosixOpenFolderTest, NoLinkBelowTheRoot) {
  struct Case {
    const char* name;
    const char* dir;  // below the scratch root
    bool opens;
  } cases[] = {
      {"plain folders", "drive/site/B-1", true},
      {"a dot among them", "drive/./site/B-1", true},
      {"a link in the middle", "drive/linked/B-1", false},
      {"a link at the end", "drive/site/B-link", false},
      {"a file on the way", "drive/file/B-1", false},
      {"a climb out", "drive/site/../site/B-1", false},
  };
  ScratchDir dir;
  dir.Write("drive/site/B-1/X1.TXT", "x");
  dir.Write("drive/file", "not a folder");
  ASSERT_EQ(::symlink("site", dir.Path("drive/linked").c_str()), 0);
  ASSERT_EQ(::symlink("B-1", dir.Path("drive/site/B-link").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.Path(c.dir);
    std::unique_ptr<FileSystem> folder;
    Status s = RealFileSystem()->OpenFolder(dir.path(), target, &folder);
    EXPECT_EQ(s.ok(), c.opens) << s.reason();
    if (!c.opens) {
      EXPECT_FALSE(s.IsNotFound());
      continue;
    }
    if (!s.ok()) continue;
    std::vector<DirEntry> entries;
    ASSERT_TRUE(folder->ListDirectory(target, &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "X1.TXT");
  }
}

// A folder's listings read its own descriptor: each one starts from the
// first entry and sees the folder as it is now.
TEST(PosixOpenFolderTest, EveryListingIsTheFolderAsItIsNow) {
  ScratchDir dir;
  dir.Write("A/X1.TXT", "x");
  std::unique_ptr<FileSystem> folder;
  ASSERT_TRUE(RealFileSystem()->OpenFolder(dir.path(), dir.Path("A"), &folder).ok());
  auto names = [&] {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(folder->ListDirectory(dir.Path("A"), &entries).ok());
    std::vector<std::string> out;
    for (const DirEntry& e : entries) out.push_back(e.name + ":" + std::to_string(e.size));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>({"X1.TXT:1"}));
  dir.Write("A/X4.TXT", "four");
  EXPECT_EQ(names(), std::vector<std::string>({"X1.TXT:1", "X4.TXT:4"}));
  std::vector<DirEntry> walked;
  ASSERT_TRUE(folder->ListDirectoryForWalk(dir.Path("A"), {}, &walked).ok());
  EXPECT_EQ(walked.size(), 2u);
  ASSERT_EQ(::unlink(dir.Path("A/X1.TXT").c_str()), 0);
  EXPECT_EQ(names(), std::vector<std::string>({"X4.TXT:4"}));
}

// A lock of one's own taken in a folder outlives the folder's file system
// and removes its file from that folder, wherever the folder was moved.
TEST(PosixOpenFolderTest, OwnLockOutlivesItsFolder) {
  ScratchDir dir;
  dir.Write("A/X1.TXT", "x");
  const std::string name = "~v4c-lock.0123456789ab.tmp";
  std::unique_ptr<FileLock> lock;
  {
    std::unique_ptr<FileSystem> folder;
    ASSERT_TRUE(RealFileSystem()->OpenFolder(dir.path(), dir.Path("A"), &folder).ok());
    ASSERT_TRUE(folder->TryLock(dir.Path("A/" + name), LockFileKind::kOwn, &lock).ok());
  }
  ASSERT_EQ(::rename(dir.Path("A").c_str(), dir.Path("B").c_str()), 0);
  bool held = false;
  ASSERT_TRUE(RealFileSystem()->IsLocked(dir.Path("B/" + name), &held).ok());
  EXPECT_TRUE(held);
  lock.reset();
  EXPECT_FALSE(dir.Exists("B/" + name));
  EXPECT_TRUE(dir.Exists("B/X1.TXT"));
}

// A root opened as a folder opens the folders below it from the root as it
// was opened, however its name is used since: a root moved away and
// replaced by a link leads to the folders of the root that was opened.
// Below it no link is followed, and nothing but what lies below it, asked
// as the root, is opened.
TEST(PosixOpenFolderTest, HeldRootOpensTheFoldersBelowItAsOpened) {
  ScratchDir dir;
  dir.Write("drive/site/B-1/X1.TXT", "held");
  dir.Write("other/site/B-1/X1.TXT", "other");
  ASSERT_EQ(::symlink("site", dir.Path("drive/linked").c_str()), 0);
  const std::string root = dir.Path("drive");
  std::unique_ptr<FileSystem> held;
  ASSERT_TRUE(RealFileSystem()->OpenFolder(root, root, &held).ok());
  ASSERT_EQ(::rename(root.c_str(), dir.Path("moved").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("other").c_str(), root.c_str()), 0);

  auto x1_below = [&](const std::string& rest) {
    std::unique_ptr<FileSystem> folder;
    const std::string path = root + "/" + rest;
    Status s = held->OpenFolder(root, path, &folder);
    if (!s.ok()) return "error: " + s.reason();
    std::unique_ptr<ReadableFile> file;
    s = folder->OpenForRead(path + "/X1.TXT", &file);
    if (!s.ok()) return "error: " + s.reason();
    std::string bytes;
    s = ReadInChunks(file.get(), [&](std::string_view part) {
      bytes.append(part);
      return Status::Ok();
    });
    return s.ok() ? bytes : "error: " + s.reason();
  };
  EXPECT_EQ(x1_below("site/B-1"), "held");
  EXPECT_EQ(x1_below("./site/B-1"), "held");
  EXPECT_NE(x1_below("linked/B-1").find("置き換え"), std::string::npos);
  EXPECT_NE(x1_below("site/../site/B-1").find("置き換え"), std::string::npos);

  // The root itself, as opened.
  std::unique_ptr<FileSystem> again;
  ASSERT_TRUE(held->OpenFolder(root, root, &again).ok());
  std::vector<DirEntry> entries;
  ASSERT_TRUE(again->ListDirectory(root, &entries).ok());
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"linked", "site"}));

  // Not asked as the root, or not below it: refused, nothing opened.
  std::unique_ptr<FileSystem> none;
  EXPECT_FALSE(held->OpenFolder(dir.path(), root + "/site", &none).ok());
  EXPECT_FALSE(held->OpenFolder(root, dir.Path("other/site"), &none).ok());
  EXPECT_EQ(none, nullptr);
  // A folder opened below the root is no root of the folders below it.
  std::unique_ptr<FileSystem> site;
  ASSERT_TRUE(held->OpenFolder(root, root + "/site", &site).ok());
  EXPECT_FALSE(site->OpenFolder(root, root + "/site/B-1", &none).ok());
}

// --- SettingsDirectory ---

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsDirectoryTest, Table) {
  struct Case {
    const char* system_dir;
    const char* xdg;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/opt/v4", "/xdg", "/home/u", "/opt/v4"},
      {nullptr, "/xdg", "/home/u", "/xdg/ver4conv"},
      {"", "/xdg/", "/home/u", "/xdg/ver4conv"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/ver4conv"},
      {nullptr, "", "/home/u/", "/home/u/.config/ver4conv"},
      {nullptr, "relative", "/home/u", "/home/u/.config/ver4conv"},
  };
  for (const Case& c : cases) {
    ScopedEnv a("VER4CONV_SYSTEM_DIR", c.system_dir);
    ScopedEnv b("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(RealFileSystem()->SettingsDirectory(), c.want);
  }
}

// --- Locks between processes ---

// Whether a forked child gets the lock while this process holds it.
bool ChildGetsLock(const std::string& path) {
  const test::ChildEnd end = test::RunInChild([&path] {
    std::unique_ptr<FileLock> lock;
    Status s = RealFileSystem()->TryLock(path, LockFileKind::kShared, &lock);
    return std::string(s.ok() ? "locked" : s.IsBusy() ? "busy" : "failed");
  });
  return end.status == 0 && end.out == "locked";
}

TEST(PosixFileLockTest, AnotherProcessHoldsTheLockUntilItIsKilled) {
  ScratchDir dir;
  FileSystem* fs = RealFileSystem();
  for (LockFileKind kind : {LockFileKind::kShared, LockFileKind::kOwn}) {
    SCOPED_TRACE(kind == LockFileKind::kShared ? "shared" : "own");
    const std::string path =
        dir.Path(kind == LockFileKind::kShared ? "ver4conv.lock" : "~v4c-lock.00000000000a.tmp");
    test::LockHolder holder(path, kind);
    ASSERT_TRUE(holder.locked());
    std::unique_ptr<FileLock> lock;
    Status s = fs->TryLock(path, LockFileKind::kShared, &lock);
    EXPECT_TRUE(s.IsBusy()) << s.ToString();
    bool held = false;
    ASSERT_TRUE(fs->IsLocked(path, &held).ok());
    EXPECT_TRUE(held);

    holder.Kill();
    // The system ended the killed holder's lock; its own file stays behind
    // for the next run to find unlocked.
    ASSERT_TRUE(fs->IsLocked(path, &held).ok());
    EXPECT_FALSE(held);
    EXPECT_TRUE(fs->TryLock(path, LockFileKind::kShared, &lock).ok());
  }
}

TEST(PosixFileLockTest, AnotherProcessIsRefusedWhileThisOneHolds) {
  ScratchDir dir;
  const std::string path = dir.Path("ver4conv.lock");
  {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(RealFileSystem()->TryLock(path, LockFileKind::kShared, &lock).ok());
    EXPECT_FALSE(ChildGetsLock(path));
    // Probing the file from this process opens and closes it: the lock of
    // the process must survive that.
    bool held = false;
    ASSERT_TRUE(RealFileSystem()->IsLocked(path, &held).ok());
    EXPECT_TRUE(held);
    std::unique_ptr<FileLock> second;
    EXPECT_TRUE(RealFileSystem()->TryLock(path, LockFileKind::kShared, &second).IsBusy());
    EXPECT_FALSE(ChildGetsLock(path));
  }
  EXPECT_TRUE(ChildGetsLock(path));
}

TEST(PosixFileLockTest, NeverThroughALink) {
  ScratchDir dir;
  dir.Write("target.txt", "data");
  ASSERT_EQ(::symlink(dir.Path("target.txt").c_str(), dir.Path("ver4conv.lock").c_str()), 0);
  std::unique_ptr<FileLock> lock;
  Status s = RealFileSystem()->TryLock(dir.Path("ver4conv.lock"), LockFileKind::kShared, &lock);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.IsBusy());
  bool held = true;
  ASSERT_TRUE(RealFileSystem()->IsLocked(dir.Path("ver4conv.lock"), &held).ok());
  EXPECT_FALSE(held);
  EXPECT_EQ(dir.Read("target.txt"), "data");
}

// A lock file made under any umask can be opened by every account that may
// write the folder; one that was there keeps the mode it had.
TEST(PosixFileLockTest, NewLockFilesAreForEveryAccountExistingOnesStayAsTheyAre) {
  ScratchDir dir;
  struct stat st;
  const mode_t mask = ::umask(077);
  for (LockFileKind kind : {LockFileKind::kShared, LockFileKind::kOwn}) {
    const std::string path =
        dir.Path(kind == LockFileKind::kShared ? "ver4conv.lock" : "~v4c-lock.0123456789ab.tmp");
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(RealFileSystem()->TryLock(path, kind, &lock).ok());
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u) << path;
  }
  ::umask(mask);
  dir.Write("old/ver4conv.lock", "");
  ASSERT_EQ(::chmod(dir.Path("old/ver4conv.lock").c_str(), 0640), 0);
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(
      RealFileSystem()->TryLock(dir.Path("old/ver4conv.lock"), LockFileKind::kShared, &lock).ok());
  ASSERT_EQ(::lstat(dir.Path("old/ver4conv.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Seen from another account: what stands at a lock's name and cannot be
// taken is in the way (the caller takes it for held), never a place where
// no lock can be had; a file it may read is tested all the same.
TEST(PosixFileLockTest, WhatCannotBeTakenIsInTheWay) {
  struct Case {
    const char* name;
    Planted planted;  // kFile: another account's lock file of `mode`
    unsigned mode = 0;
    bool held = false;  // by a live process of that account
    const char* folder = "dir";
    unsigned folder_mode = 0777;
    std::string want;  // TryLock's answer, then IsLocked's
  };
  const std::vector<Case> cases = {
      {.name = "another account's file it may read, held",
       .planted = Planted::kFile,
       .mode = 0644,
       .held = true,
       .want = "in the way, held"},
      {.name = "another account's file it may read, free",
       .planted = Planted::kFile,
       .mode = 0644,
       .want = "in the way, free"},
      {.name = "another account's file it may not open",
       .planted = Planted::kFile,
       .mode = 0600,
       .held = true,
       .want = "in the way, unknown"},
      {.name = "a folder", .planted = Planted::kDirectory, .want = "in the way, free"},
      {.name = "a link", .planted = Planted::kLinkToFile, .want = "in the way, free"},
      {.name = "a FIFO", .planted = Planted::kFifo, .want = "in the way, free"},
      {.name = "a read-only folder",
       .planted = Planted::kNothing,
       .folder_mode = 0555,
       .want = "unsupported, missing"},
      {.name = "no folder", .planted = Planted::kNothing, .folder = "", .want = "missing, missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string name = std::string(*c.folder ? c.folder : "none") + "/ver4conv.lock";
    if (*c.folder) {
      ASSERT_EQ(::mkdir(dir.Path(c.folder).c_str(), 0700), 0);
    }
    Plant(dir, name, c.planted);
    std::optional<test::LockHolder> holder;
    if (c.held) {
      holder.emplace(dir.Path(name), LockFileKind::kShared);
      ASSERT_TRUE(holder->locked());
    }
    if (c.planted == Planted::kFile) {
      ASSERT_EQ(::chmod(dir.Path(name).c_str(), test::ForeignMode(c.mode)), 0);
    }
    if (*c.folder) {
      ASSERT_EQ(::chmod(dir.Path(c.folder).c_str(), c.folder_mode), 0);
    }
    const std::string got = test::RunUnprivileged([&] {
      std::unique_ptr<FileLock> lock;
      Status s = RealFileSystem()->TryLock(dir.Path(name), LockFileKind::kShared, &lock);
      std::string out = s.ok()              ? "taken"
                        : s.IsBusy()        ? "busy"
                        : s.IsUnsupported() ? "unsupported"
                        : s.IsNotFound()    ? "missing"
                                            : "in the way";
      lock.reset();
      bool held = false;
      s = RealFileSystem()->IsLocked(dir.Path(name), &held);
      return out + ", " +
             (s.ok()           ? (held ? "held" : "free")
              : s.IsNotFound() ? "missing"
                               : "unknown");
    });
    if (*c.folder) ::chmod(dir.Path(c.folder).c_str(), 0755);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace ver4
