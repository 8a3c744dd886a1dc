// What only the POSIX file system does: links, permissions, errno texts and
// the settings directory from the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_error.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;

TEST(PosixFileSystemTest, ListDirectoryReportsKindsAndDoesNotFollowLinks) {
  ScratchDir dir;
  dir.Write("a.txt", "abc");
  dir.Write("empty.txt", "");
  dir.Write("sub/inner.txt", "inside");
  ASSERT_EQ(::symlink(dir.Path("sub").c_str(), dir.Path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("a.txt").c_str(), dir.Path("filelink").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("gone").c_str(), dir.Path("broken").c_str()), 0);

  std::vector<DirEntry> entries;
  ASSERT_TRUE(RealFileSystem()->ListDirectory(dir.path(), &entries).ok());
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });

  struct Want {
    const char* name;
    EntryKind kind;
    uint64_t size;
  };
  const Want want[] = {
      {"a.txt", EntryKind::kFile, 3},    {"broken", EntryKind::kLink, 0},
      {"dirlink", EntryKind::kLink, 0},  {"empty.txt", EntryKind::kFile, 0},
      {"filelink", EntryKind::kLink, 0}, {"sub", EntryKind::kDirectory, 0},
  };
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].kind, want[i].kind) << want[i].name;
    EXPECT_EQ(entries[i].size, want[i].size) << want[i].name;
  }
}

TEST(PosixFileSystemTest, PermissionDeniedIsReportedAsSuch) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ScratchDir dir;
  dir.Write("locked/keep.txt", "x");
  ASSERT_EQ(::chmod(dir.Path("locked").c_str(), 0555), 0);
  std::unique_ptr<WritableFile> f;
  Status s = RealFileSystem()->CreateWritable(dir.Path("locked/new.txt"), &f);
  ::chmod(dir.Path("locked").c_str(), 0755);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.file(), dir.Path("locked/new.txt"));
  EXPECT_EQ(s.reason(), "アクセスが拒否されました（権限がありません）");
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


}  // namespace
}  // namespace ver4
