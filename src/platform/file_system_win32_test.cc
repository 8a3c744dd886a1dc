// What only the Windows file system does: the forms of a path, long paths,
// drive roots, reparse points, letter case, Win32 error texts, the settings
// directory, settings text in code page 932 and the console output.
#include "platform/file_system_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "platform/wide_text.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::Names;
using ::ver4::test::ScratchDir;

// Returns the current directory as UTF-8 for the tests that build their expected paths from it.
std::string CurrentDirectory() {
  // Win32 paths run to at most 32767 UTF-16 units, so this buffer has room for the longest one and
  // its terminator. The call returns the length without the terminator, and the resize cuts the
  // buffer to it; a failed call returns 0 and gives an empty string.
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  buf.resize(n);
  return Utf8FromWide(buf);
}

TEST(ExtendedPathTest, Table) {
  // Both strings are UTF-8. The result is turned back from wide text before the comparison, so a
  // failing row prints readably.
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"D:", "\\\\?\\D:\\"},  // a bare drive is its root
      {"D:\\", "\\\\?\\D:\\"},
      {"d:/", "\\\\?\\d:\\"},
      {"D:\\site\\B-1", "\\\\?\\D:\\site\\B-1"},
      {"D:\\site\\B-1\\", "\\\\?\\D:\\site\\B-1"},
      {"D:/site//B-1/X1.txt", "\\\\?\\D:\\site\\B-1\\X1.txt"},
      {"D:\\a\\.\\b\\..\\c", "\\\\?\\D:\\a\\c"},
      {"D:\\..\\..\\a", "\\\\?\\D:\\a"},  // never above the root
      // Kept as listed: the plain Win32 forms would drop the trailing dot
      // and blank and name another file.
      {"D:\\odd. \\name.", "\\\\?\\D:\\odd. \\name."},
      {"D:\\現場A\\追加ボーリング", "\\\\?\\D:\\現場A\\追加ボーリング"},
      {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\server\\share\\", "\\\\?\\UNC\\server\\share"},
      {"\\\\server\\share\\site\\X1.txt", "\\\\?\\UNC\\server\\share\\site\\X1.txt"},
      {"//server/share/a/../b", "\\\\?\\UNC\\server\\share\\b"},
      {"\\\\server\\share\\..\\other", "\\\\?\\UNC\\server\\share\\other"},
      {"\\\\?\\C:\\as\\it\\is", "\\\\?\\C:\\as\\it\\is"},
      {"\\\\.\\C:", "\\\\.\\C:"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8FromWide(ExtendedPath(c.path)), c.want) << c.path;
  }
}

TEST(ExtendedPathTest, RelativePathsFollowTheCurrentDirectory) {
  const std::string cwd = CurrentDirectory();
  // The shortest absolute form is a root such as "C:\", three characters. The last check takes the
  // first two as the drive, so the test has to run from a directory on a drive letter.
  ASSERT_GE(cwd.size(), 3u);
  // The expected value goes through the absolute form, which the table above covers. From "C:\w"
  // it is "\\?\C:\w\a\b", and each relative spelling below has to reach the same string; in the
  // third one "x" is cancelled by the ".." after it.
  const std::string want = Utf8FromWide(ExtendedPath(JoinPath(cwd, "a\\b")));
  EXPECT_EQ(Utf8FromWide(ExtendedPath("a\\b")), want);
  EXPECT_EQ(Utf8FromWide(ExtendedPath("a/./b")), want);
  EXPECT_EQ(Utf8FromWide(ExtendedPath(".\\x\\..\\a\\b")), want);
  // Rooted on the current drive.
  EXPECT_EQ(Utf8FromWide(ExtendedPath("\\top")), "\\\\?\\" + cwd.substr(0, 2) + "\\top");
}

TEST(Win32FileSystemTest, DriveRootsWithAndWithoutSeparator) {
  const std::string cwd = CurrentDirectory();
  const std::string drive = cwd.substr(0, 2);  // "C:" or "Z:"
  ASSERT_EQ(drive[1], ':');
  std::vector<std::string> bare = Names(drive);
  ASSERT_FALSE(bare.empty());
  // Windows allows no "<" in a file name, so an entry that starts with one cannot be something
  // really listed from the root.
  EXPECT_NE(bare[0][0], '<') << bare[0];
  // To plain Win32 a bare "C:" is the current directory on C, not its root. Run from a deeper
  // folder, equal lists show that the bare form was turned into the root.
  EXPECT_EQ(Names(drive + "\\"), bare);
  // Directory enumeration on Windows can return "." as an entry; it must not come through as a
  // name.
  EXPECT_EQ(std::count(bare.begin(), bare.end(), "."), 0);
  uint64_t size = 0;
  Status s = RealFileSystem()->GetFileSize(drive + "\\", &size);
  // Asking for the size of a folder counts as NotFound, since no file of that name exists; the
  // reason text is what tells the user that a folder is there.
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.reason(), "ファイルではなくフォルダです");
  // A name directly under the root resolves through the bare drive.
  std::string actual;
  ASSERT_TRUE(RealFileSystem()->ResolveName(JoinPath(drive, bare[0]), &actual).ok());
  // The separator has to be put in: "C:" and "Users" give "C:\Users". Without it "C:Users" would
  // be relative to the current directory on C.
  EXPECT_EQ(actual, drive + "\\" + bare[0]);
}

// Deeper than MAX_PATH (260) allows without the "\\?\" form.
TEST(Win32FileSystemTest, PathsLongerThanMaxPath) {
  ScratchDir dir;
  std::string deep = dir.path();
  while (deep.size() < 400) {
    deep = JoinPath(deep, "長いフォルダ名のデータ-0123456789");
    // CreateDirectoryW makes only the last folder of a path and needs its parent to exist, so the
    // chain is made one level per pass.
    ASSERT_TRUE(::CreateDirectoryW(ExtendedPath(deep).c_str(), nullptr)) << deep;
  }
  FileSystem* fs = RealFileSystem();
  const std::string file = JoinPath(deep, "X1.TXT");
  // The file is written under a temporary name and then moved to its real one, so the whole
  // sequence of create, append, sync, close and rename is tried at this depth.
  const std::string temp = JoinPath(deep, "~v4c-X1.TXT.tmp");
  std::unique_ptr<WritableFile> w;
  ASSERT_TRUE(fs->CreateWritable(temp, &w).ok());
  ASSERT_TRUE(w->Append("1,1.00\r\n").ok());
  ASSERT_TRUE(w->Sync().ok());
  // Closed before the rename: on Windows an open handle that does not share delete access keeps a
  // file from being renamed.
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(fs->RenameFile(temp, file).ok());
  uint64_t size = 0;
  ASSERT_TRUE(fs->GetFileSize(file, &size).ok());
  // Six characters, "1,1.00", and the two bytes of the line end.
  EXPECT_EQ(size, 8u);
  // A single name shows that the rename moved the temporary file and did not leave a copy behind.
  EXPECT_EQ(Names(deep), (std::vector<std::string>{"X1.TXT"}));
  std::string actual;
  // Asked for in lower case, the file must come back under the name it is stored with, "X1.TXT".
  ASSERT_TRUE(fs->ResolveName(JoinPath(deep, "x1.txt"), &actual).ok());
  EXPECT_EQ(actual, file);
  std::unique_ptr<ReadableFile> r;
  ASSERT_TRUE(fs->OpenForRead(file, &r).ok());
  char buf[16];
  size_t got = 0;
  // Sixteen bytes are asked for from offset 2 of an 8 byte file. The read still succeeds and
  // reports the 6 bytes that are there, so a short count marks the end of the file and is no
  // error.
  ASSERT_TRUE(r->ReadAt(2, sizeof buf, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "1.00\r\n");
  // The reader is let go here so that no handle of this test stands in the way of the rename and
  // the removal below.
  r.reset();
  std::string bytes;
  ASSERT_TRUE(ReadFileToString(fs, file, &bytes).ok());
  EXPECT_EQ(bytes, "1,1.00\r\n");
  ASSERT_TRUE(fs->RenameFile(file, JoinPath(deep, "N1.txt")).ok());
  EXPECT_EQ(Names(deep), (std::vector<std::string>{"N1.txt"}));
  // ScratchDir's clean-up cannot go this deep; the platform layer can.
  ASSERT_TRUE(fs->RemoveFile(JoinPath(deep, "N1.txt")).ok());
  // RemoveDirectoryW takes only empty folders, so the file goes first and the folders follow from
  // the deepest upward. The loop ends when the path is as short as the scratch folder's own, which
  // is left for ScratchDir to remove.
  while (deep.size() > dir.path().size()) {
    ASSERT_TRUE(::RemoveDirectoryW(ExtendedPath(deep).c_str())) << deep;
    std::string parent, name;
    SplitPath(deep, &parent, &name);
    deep = parent;
  }
}

TEST(Win32FileSystemTest, JapaneseNamesListAndOpen) {
  ScratchDir dir;
  dir.Write("現場A/B-1/X1.TXT", "1");
  EXPECT_EQ(Names(dir.Path("現場A")), (std::vector<std::string>{"B-1"}));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"現場A"}));
  uint64_t size = 0;
  // The path mixes the scratch folder's own form with "/" separators and Japanese names, and must
  // still open the one byte file written above.
  ASSERT_TRUE(RealFileSystem()->GetFileSize(dir.Path("現場A/B-1/X1.TXT"), &size).ok());
  EXPECT_EQ(size, 1u);
}

// An output is made with the exact name it is given, even on a file system
// that ignores letter case: it replaces the file whose name differs only in
// case and ends with exactly its own name.
TEST(Win32FileSystemTest, RenameOverALetterCaseVariantKeepsTheGivenName) {
  struct Case {
    const char* existing;
    const char* to;
  };
  const Case cases[] = {
      {"n1a.TXT", "N1A.txt"},
      {"N1A.TXT", "N1A.txt"},
      {"N1A.txt", "N1A.txt"},  // same name: replaced in place
      {"ｘ.txt", "ｘ.TXT"},    // full-width letters are not folded, ASCII is
  };
  for (const Case& c : cases) {
    // Each row gets a folder of its own, so a name left by one row cannot change what the next one
    // lists.
    ScratchDir dir;
    // GTEST_SKIP returns from the whole test, not just from this pass, so the first row decides
    // for all of them.
    if (!dir.IgnoresLetterCase()) GTEST_SKIP() << "this file system keeps letter case apart";
    dir.Write(c.existing, "old");
    dir.Write("~v4c-new.tmp", "new");
    ASSERT_TRUE(RealFileSystem()->RenameFile(dir.Path("~v4c-new.tmp"), dir.Path(c.to)).ok())
        << c.to;
    // Names are compared letter by letter: a rename that replaced the contents but kept "n1a.TXT"
    // would fail here, and so would a temporary file left behind. The contents are checked apart
    // from this, because in the third row the name is the same before and after.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{c.to})) << c.existing;
    EXPECT_EQ(dir.Read(c.to), "new") << c.existing;
  }
}

// The data sets remove an output's letter-case variants after moving it into
// place; on Windows that variant is the new output itself and must stay.
TEST(Win32FileSystemTest, RemoveFileTakesOnlyTheExactName) {
  ScratchDir dir;
  if (!dir.IgnoresLetterCase()) GTEST_SKIP() << "this file system keeps letter case apart";
  dir.Write("N1.txt", "new");
  // Windows itself would find "N1.txt" under this spelling and delete it, so a plain delete would
  // report success. The exact-name rule turns the mismatch into NotFound.
  Status s = RealFileSystem()->RemoveFile(dir.Path("n1.TXT"));
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  // The Status carries the spelling that was asked for, not the one on the disk.
  EXPECT_EQ(s.file(), dir.Path("n1.TXT"));
  EXPECT_EQ(dir.Read("N1.txt"), "new");
  ASSERT_TRUE(RealFileSystem()->RemoveFile(dir.Path("N1.txt")).ok());
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(Win32FileSystemTest, AccessDeniedSaysWhatIsInTheWay) {
  ScratchDir dir;
  dir.Write("sub/x", "");
  dir.Write("locked.txt", "keep");
  const std::wstring locked = ExtendedPath(dir.Path("locked.txt"));
  // The attribute has to be set back before the test ends, as Windows does not delete a read-only
  // file and the clean-up would stop at it. That is done ahead of the checks on the collected
  // results.
  ASSERT_TRUE(::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  FileSystem* fs = RealFileSystem();
  std::unique_ptr<ReadableFile> r;
  std::unique_ptr<WritableFile> w;
  dir.Write("new.tmp", "new");

  // Opening a folder as a file fails on Windows with ERROR_ACCESS_DENIED, the same code as for
  // missing rights. The layer has to look at what the path is to give this reason and not the one
  // about permissions.
  Status open_dir = fs->OpenForRead(dir.Path("sub"), &r);
  EXPECT_EQ(open_dir.reason(), "ファイルではなくフォルダです") << open_dir.ToString();
  Status create_dir = fs->CreateWritable(dir.Path("sub"), &w);
  EXPECT_EQ(create_dir.reason(), "ファイルではなくフォルダです") << create_dir.ToString();
  // The removal stands outside the probe below because it is expected to be refused on either
  // system; only writing and replacing depend on the probe.
  std::vector<Status> refused = {fs->RemoveFile(dir.Path("locked.txt"))};
  // Wine run by the superuser lets a read-only file be written and replaced;
  // Windows never does.
  HANDLE probe = ::CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open for writing shows that the read-only attribute is enforced here, so the other
  // two calls must be refused as well.
  if (probe == INVALID_HANDLE_VALUE) {
    refused.push_back(fs->CreateWritable(dir.Path("locked.txt"), &w));
    refused.push_back(fs->RenameFile(dir.Path("new.tmp"), dir.Path("locked.txt")));
  } else {
    ::CloseHandle(probe);
  }
  ::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
  for (const Status& s : refused) {
    EXPECT_EQ(s.code(), Status::Code::kIoError) << s.ToString();
    // This holds for the rename too: its Status names the target that is in the way, not the
    // temporary file being moved.
    EXPECT_EQ(s.file(), dir.Path("locked.txt"));
    // rfind with position 0 matches only at the start, so this is a prefix test and the reason may
    // go on after these words.
    EXPECT_EQ(s.reason().rfind("読み取り専用のファイルです", 0), 0u) << s.reason();
  }
  // A refused call must leave both sides as they were: the target is not truncated, and the source
  // of the failed rename is still there for another try.
  EXPECT_EQ(dir.Read("locked.txt"), "keep");
  EXPECT_EQ(dir.Read("new.tmp"), "new");
}

// A lock file this account may read but not write is tested, never taken
// (whoever made it so may hold it), and never taken for a place where no
// lock can be had.
TEST(Win32FileSystemTest, ReadOnlyLockFileIsTestedButNotTaken) {
  ScratchDir dir;
  dir.Write("ver4conv.lock", "");
  const std::wstring ext = ExtendedPath(dir.Path("ver4conv.lock"));
  ASSERT_TRUE(::SetFileAttributesW(ext.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE probe = ::CreateFileW(ext.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  // If the open succeeds, the attribute does not stop writing and the case under test cannot be
  // set up, so the test undoes the attribute and skips.
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    ::SetFileAttributesW(ext.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "a read-only file can be written here (Wine run by the superuser)";
  }
  std::unique_ptr<FileLock> lock;
  Status s = RealFileSystem()->TryLock(dir.Path("ver4conv.lock"), LockFileKind::kShared, &lock);
  // Starts as true so that the false expected below can only come from IsLocked having written it.
  bool held = true;
  Status tested = RealFileSystem()->IsLocked(dir.Path("ver4conv.lock"), &held);
  ::SetFileAttributesW(ext.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Each excluded answer would mislead a caller: nobody holds the lock, so it is not busy; the
  // file is there, so it is not missing; and the folder can hold locks, so it is not unsupported.
  // What remains is a plain failure.
  EXPECT_FALSE(s.ok() || s.IsBusy() || s.IsUnsupported() || s.IsNotFound()) << s.ToString();
  EXPECT_TRUE(tested.ok()) << tested.ToString();
  EXPECT_FALSE(held);
}

TEST(Win32FileSystemTest, FileInUseIsReportedAsSuch) {
  ScratchDir dir;
  dir.Write("X1.TXT", "1");
  // Another program holding the file open with no sharing.
  HANDLE h = ::CreateFileW(ExtendedPath(dir.Path("X1.TXT")).c_str(), GENERIC_READ | GENERIC_WRITE,
                           0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::unique_ptr<ReadableFile> r;
  // A share mode of 0 makes Windows refuse any other open with ERROR_SHARING_VIOLATION, which
  // becomes this IoError. The handle is closed before the checks, so it is gone whatever they
  // find.
  Status s = RealFileSystem()->OpenForRead(dir.Path("X1.TXT"), &r);
  ::CloseHandle(h);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.file(), dir.Path("X1.TXT"));
  EXPECT_EQ(s.reason(), "ファイルが使用中です");
}

TEST(Win32FileSystemTest, MakeDirectoryAndAppend) {
  ScratchDir dir;
  FileSystem* fs = RealFileSystem();
  dir.Write("file.txt", "x");
  ASSERT_TRUE(fs->MakeDirectory(dir.Path("記録")).ok());
  EXPECT_TRUE(fs->MakeDirectory(dir.Path("記録")).ok()) << "an existing folder is no error";
  // An existing folder is accepted but an existing file of that name is not, so success means that
  // a folder is really there.
  EXPECT_FALSE(fs->MakeDirectory(dir.Path("file.txt")).ok());
  // MakeDirectory makes one level and reports the missing parent as NotFound; MakeDirectories
  // makes "none" and "deeper" in one call.
  EXPECT_TRUE(fs->MakeDirectory(dir.Path("none/deeper")).IsNotFound());
  ASSERT_TRUE(fs->MakeDirectories(dir.Path("none/deeper")).ok());
  EXPECT_EQ(Names(dir.Path("none")), (std::vector<std::string>{"deeper"}));

  // The file is opened anew for each line. The first pass has to create it and the second has to
  // keep what is there; an open that truncated would leave only "two".
  for (const char* line : {"one\r\n", "two\r\n"}) {
    std::unique_ptr<WritableFile> f;
    ASSERT_TRUE(fs->OpenForAppend(dir.Path("記録/run.log"), &f).ok());
    ASSERT_TRUE(f->Append(line).ok());
    ASSERT_TRUE(f->Close().ok());
  }
  EXPECT_EQ(dir.Read("記録/run.log"), "one\r\ntwo\r\n");
}

TEST(Win32FileSystemTest, StateDirectoryIsInTheLocalApplicationData) {
  const std::string dir = RealFileSystem()->StateDirectory();
  ASSERT_TRUE(dir.ends_with("\\ver4conv")) << dir;
  std::string parent, name;
  SplitPath(dir, &parent, &name);
  std::vector<DirEntry> entries;
  // Only the parent is listed, so the test does not need the "ver4conv" folder itself to exist on
  // this machine.
  EXPECT_TRUE(RealFileSystem()->ListDirectory(parent, &entries).ok()) << parent;
}

TEST(Win32FileSystemTest, FileInfoTellsAChangedFile) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", "old");
  dir.Write("other.txt", "old");
  FileSystem* fs = RealFileSystem();
  FileInfo a, again, other, dir_info;
  ASSERT_TRUE(fs->GetFileInfo(dir.Path("MAJIRI.TXT"), &a).ok());
  EXPECT_EQ(a.kind, EntryKind::kFile);
  EXPECT_EQ(a.size, 3u);
  EXPECT_TRUE(a.has_identity);
  // The other letter case reaches the same file, so the information must compare equal although
  // the path differs.
  ASSERT_TRUE(fs->GetFileInfo(dir.Path("majiri.txt"), &again).ok());
  EXPECT_TRUE(a.SameAs(again));
  ASSERT_TRUE(fs->GetFileInfo(dir.Path("other.txt"), &other).ok());
  // Both files hold three bytes, so the size cannot tell them apart and SameAs has to go by
  // something more.
  EXPECT_FALSE(a.SameAs(other)) << "another file of the same size";
  // Replaced by another file: a new identity.
  ASSERT_TRUE(fs->RenameFile(dir.Path("other.txt"), dir.Path("MAJIRI.TXT")).ok());
  ASSERT_TRUE(fs->GetFileInfo(dir.Path("MAJIRI.TXT"), &again).ok());
  // The path and the size are the same as in the first query, yet another file now stands there. A
  // comparison by name and size alone would miss the replacement.
  EXPECT_FALSE(a.SameAs(again));
  ASSERT_TRUE(fs->GetFileInfo(dir.path(), &dir_info).ok());
  EXPECT_EQ(dir_info.kind, EntryKind::kDirectory);
  EXPECT_TRUE(fs->GetFileInfo(dir.Path("none"), &dir_info).IsNotFound());
}

TEST(Win32FileSystemTest, SyncDirectory) {
  ScratchDir dir;
  dir.Write("sub/N1A.txt", "1");
  EXPECT_TRUE(RealFileSystem()->SyncDirectory(dir.Path("sub")).ok());
  // A trailing separator must not change the answer.
  EXPECT_TRUE(RealFileSystem()->SyncDirectory(dir.Path("sub/")).ok());
  Status missing = RealFileSystem()->SyncDirectory(dir.Path("none"));
  EXPECT_TRUE(missing.IsNotFound()) << missing.ToString();
  EXPECT_EQ(missing.file(), dir.Path("none"));
}

// KindOfEntry works on plain numbers, so the table can cover junctions, cloud placeholders and
// devices without making any of them on the disk.
TEST(KindOfEntryTest, Table) {
  struct Case {
    uint32_t attributes;
    uint32_t tag;
    EntryKind want;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE, 0, EntryKind::kFile},
      {FILE_ATTRIBUTE_NORMAL, 0, EntryKind::kFile},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0, EntryKind::kFile},
      {FILE_ATTRIBUTE_DIRECTORY, 0, EntryKind::kDirectory},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, 0, EntryKind::kDirectory},
      // Junctions and symbolic links, to folders and to files.
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT,
       EntryKind::kLink},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK,
       EntryKind::kLink},
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, EntryKind::kLink},
      // A reparse point whose tag is unknown is not followed either.
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0, EntryKind::kLink},
      // Placeholders of cloud storage (0x9000001A) and deduplicated files
      // (0x80000013) are the user's files and folders themselves.
      {FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001Au, EntryKind::kFile},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001Au, EntryKind::kDirectory},
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_DEDUP, EntryKind::kFile},
      {FILE_ATTRIBUTE_DEVICE, 0, EntryKind::kOther},
  };
  for (const Case& c : cases) {
    // std::hex stays in force for the rest of the message, so attributes and tag are both printed
    // in hexadecimal.
    EXPECT_EQ(KindOfEntry(c.attributes, c.tag), c.want) << std::hex << c.attributes << "/" << c.tag;
  }
}

// Links made on the real file system, where it allows them (Windows with the
// right to make them; Wine 8 does not keep them).
TEST(Win32FileSystemTest, SymbolicLinksAreListedAsLinks) {
  ScratchDir dir;
  dir.Write("real/X1.txt", "1");
  const std::wstring link = ExtendedPath(dir.Path("link"));
  const std::wstring real = ExtendedPath(dir.Path("real"));
  ::CreateSymbolicLinkW(
      link.c_str(), real.c_str(),
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The result of the creation is judged by what is on the disk. GetFileAttributesW reports on the
  // link itself and not on its target, so the reparse bit is there only if a real link was made.
  DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  std::vector<DirEntry> entries;
  ASSERT_TRUE(RealFileSystem()->ListDirectory(dir.path(), &entries).ok());
  // The order of a directory listing is not promised, so the entries are sorted; "link" then comes
  // before "real", and the indexes below rely on that.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "link");
  EXPECT_EQ(entries[0].kind, EntryKind::kLink);
  EXPECT_EQ(entries[1].kind, EntryKind::kDirectory);
  ::RemoveDirectoryW(link.c_str());
}

TEST(Win32ErrorTest, Table) {
  struct Case {
    DWORD error;
    Status::Code code;
    const char* reason;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, Status::Code::kNotFound, "ファイルが見つかりません"},
      {ERROR_PATH_NOT_FOUND, Status::Code::kNotFound, "ファイルが見つかりません"},
      {ERROR_DIRECTORY, Status::Code::kNotFound, "パスの途中にフォルダではないものがあります"},
      {ERROR_INVALID_NAME, Status::Code::kNotFound, "ファイル名に使えない文字が含まれています"},
      {ERROR_BAD_NETPATH, Status::Code::kNotFound, "ネットワーク上の場所が見つかりません"},
      {ERROR_BAD_NET_NAME, Status::Code::kNotFound, "ネットワーク上の場所が見つかりません"},
      {ERROR_ACCESS_DENIED, Status::Code::kIoError, "アクセスが拒否されました（権限がありません）"},
      {ERROR_PRIVILEGE_NOT_HELD, Status::Code::kIoError,
       "アクセスが拒否されました（権限がありません）"},
      {ERROR_NETWORK_ACCESS_DENIED, Status::Code::kIoError,
       "アクセスが拒否されました（権限がありません）"},
      {ERROR_DISK_FULL, Status::Code::kIoError, "ディスクの空き容量が不足しています"},
      {ERROR_HANDLE_DISK_FULL, Status::Code::kIoError, "ディスクの空き容量が不足しています"},
      {1295, Status::Code::kIoError, "ディスクの使用量の上限に達しました"},
      {ERROR_WRITE_PROTECT, Status::Code::kIoError, "読み取り専用のドライブです"},
      {ERROR_CRC, Status::Code::kIoError, "読み書き中にエラーが発生しました"},
      {ERROR_READ_FAULT, Status::Code::kIoError, "読み書き中にエラーが発生しました"},
      {ERROR_WRITE_FAULT, Status::Code::kIoError, "読み書き中にエラーが発生しました"},
      {ERROR_GEN_FAILURE, Status::Code::kIoError, "読み書き中にエラーが発生しました"},
      {ERROR_IO_DEVICE, Status::Code::kIoError, "読み書き中にエラーが発生しました"},
      {ERROR_SHARING_VIOLATION, Status::Code::kIoError, "ファイルが使用中です"},
      {ERROR_LOCK_VIOLATION, Status::Code::kIoError, "ファイルが使用中です"},
      {ERROR_USER_MAPPED_FILE, Status::Code::kIoError, "ファイルが使用中です"},
      {ERROR_DELETE_PENDING, Status::Code::kIoError, "ファイルが使用中です"},
      {ERROR_TOO_MANY_OPEN_FILES, Status::Code::kIoError, "同時に開いているファイルが多すぎます"},
      {ERROR_FILENAME_EXCED_RANGE, Status::Code::kIoError, "ファイル名またはパスが長すぎます"},
      {ERROR_NOT_READY, Status::Code::kIoError,
       "ドライブの準備ができていません（ディスクが入っていない可能性があります）"},
      {ERROR_NETNAME_DELETED, Status::Code::kIoError, "ネットワークの接続が切れました"},
  };
  // The table holds the full reason texts, which users read, so changing the wording in the
  // implementation means changing it here too.
  for (const Case& c : cases) {
    Status s = Win32Error("D:\\d\\X1.TXT", c.error);
    EXPECT_EQ(s.code(), c.code) << c.error;
    EXPECT_EQ(s.file(), "D:\\d\\X1.TXT") << c.error;
    EXPECT_EQ(s.reason(), c.reason) << c.error;
  }
  // Anything else still gives the code, for whoever helps the user.
  Status other = Win32Error("D:\\d\\X1.TXT", ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(other.code(), Status::Code::kIoError);
  // ERROR_NOT_SAME_DEVICE is 17, and the text has to start with that code. What comes between the
  // number and the closing bracket is left unchecked.
  EXPECT_EQ(other.reason().rfind("エラーが発生しました（コード 17", 0), 0u) << other.reason();
  // The full-width bracket takes three bytes in UTF-8, hence the last three bytes of the reason.
  EXPECT_EQ(other.reason().substr(other.reason().size() - 3), "）");
}

// Gives an environment variable another value, or removes it, for the length of a scope and puts
// the former state back at its end. The variable belongs to the whole process, so without this one
// case would leak into the next.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    // 32767 units is the most an environment variable can hold, so no second call with a larger
    // buffer is needed.
    std::wstring buf(32767, L'\0');
    DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    // The call returns 0 both for a variable that is not set and for an empty one. In both cases
    // nothing is stored and the destructor removes the variable.
    if (n > 0) old_ = buf.substr(0, n);
    ::SetEnvironmentVariableW(name, value);
  }
  // A null value tells SetEnvironmentVariableW to delete the variable.
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals passed
  // below do.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(SettingsDirectoryTest, OverrideElseTheSystemDirectoryOfThe32BitRelease) {
  {
    ScopedEnv e(L"VER4CONV_SYSTEM_DIR", L"D:\\設定\\ver4");
    EXPECT_EQ(RealFileSystem()->SettingsDirectory(), "D:\\設定\\ver4");
  }
  // An override set to empty text must act like one that is not set. The cast gives both list
  // elements the same type, which the loop needs to deduce the list.
  for (const wchar_t* unset : {static_cast<const wchar_t*>(nullptr), L""}) {
    ScopedEnv e(L"VER4CONV_SYSTEM_DIR", unset);
    const std::string dir = RealFileSystem()->SettingsDirectory();
    std::string lower = dir;
    // Windows may spell the folder "SysWOW64" or "system32", so the case is folded before
    // comparing. The cast to unsigned char is needed because tolower is undefined for negative
    // values, which the bytes of a non-ASCII path can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The 32-bit system directory is SysWOW64 on 64-bit Windows and System32 on 32-bit Windows, so
    // either ending is right.
    EXPECT_TRUE(lower.ends_with("\\syswow64") || lower.ends_with("\\system32")) << dir;
    std::vector<DirEntry> entries;
    EXPECT_TRUE(RealFileSystem()->ListDirectory(dir, &entries).ok()) << dir;
  }
}

TEST(TextCodecTest, SettingsTextFromCodePage932) {
  struct Case {
    std::string cp932;
    std::string want;
  };
  const Case cases[] = {
      {"C:\\VUZURE\\PAT\\", "C:\\VUZURE\\PAT\\"},
      // 旧版 and the table's 表, whose second byte is "\".
      {"D:\\\x8B\x8C\x94\xC5\\\x95\x5C\\", "D:\\旧版\\表\\"},
      {"\x83\x7D\x83\x58\x83\x5E", "マスタ"},
      {"\xB1\xB2", "ｱｲ"},      // half-width katakana
      {"\x87\x40", "①"},       // an NEC special character of code page 932
      {"bad\x81", "bad\x81"},  // not valid: kept as it is
  };
  // The last row ends in a lead byte with no second byte after it. The decoder then hands back the
  // whole input unchanged, not a partly converted text.
  for (const Case& c : cases) EXPECT_EQ(DecodeSettingsText(c.cp932), c.want) << c.want;

  std::string out;
  // The way back from the rows above in one string: two-byte characters, a second byte equal to
  // "\", a special character and a single-byte katakana.
  ASSERT_TRUE(EncodeCp932("旧版\\表①ｱ", &out));
  EXPECT_EQ(out, "\x8B\x8C\x94\xC5\\\x95\x5C\x87\x40\xB1");
  // No look-alike for a character code page 932 lacks.
  EXPECT_FALSE(EncodeCp932("é", &out));
  // This character lies outside the basic plane and takes two UTF-16 units, so it checks that a
  // surrogate pair is refused as well.
  EXPECT_FALSE(EncodeCp932("\xF0\x9F\x98\x80", &out));
}

}  // namespace
}  // namespace ver4
