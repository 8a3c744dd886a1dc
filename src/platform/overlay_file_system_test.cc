/*
 * Runs the overlay over the real file system in a scratch folder, with the steps a conversion
 * takes, and checks two things: later calls see the changes, and the disk does not. Disk takes a
 * picture of the folder before and after for the second check, while Names and ReadAll look
 * through the overlay for the first.
 */
#include "platform/overlay_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pending_file.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;

// Every file under `root` with its bytes.
std::map<std::string, std::string> Disk(const ScratchDir& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::FsPath(root.path()))) {
    const std::u8string name =
        std::filesystem::relative(e.path(), test::FsPath(root.path())).generic_u8string();
    std::string key(name.begin(), name.end());
    // Folders are recorded too, so an empty one made by mistake would also show as a difference.
    files[key] = e.is_regular_file() ? root.Read(key) : "<folder>";
  }
  return files;
}

std::vector<std::string> Names(FileSystem* fs, const std::string& dir) {
  std::vector<DirEntry> entries;
  EXPECT_TRUE(fs->ListDirectory(dir, &entries).ok());
  std::vector<std::string> names;
  // Each entry becomes "name:size", sorted because the overlay adds changed files after the disk's
  // and a listing has no fixed order.
  for (const DirEntry& e : entries) names.push_back(e.name + ":" + std::to_string(e.size));
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(FileSystem* fs, const std::string& path) {
  std::string bytes;
  Status s = ReadFileToString(fs, path, &bytes);
  // On failure the status text takes the place of the bytes, so a failed comparison shows the
  // reason.
  return s.ok() ? bytes : s.ToString();
}

// What a commit does (a new file written beside its name and moved over
// it, an input moved, one removed, a lock taken) is seen by every later
// call, and the disk below stays as it was.
TEST(OverlayFileSystemTest, ChangesAreSeenHereAndNeverReachTheDisk) {
  ScratchDir dir;
  dir.Write("X5.hed", "head");
  dir.Write("titl01.txt", "title");
  dir.Write("N1.txt", "old");
  const auto before = Disk(dir);
  OverlayFileSystem fs(RealFileSystem());

  std::unique_ptr<PendingFile> out;
  ASSERT_TRUE(PendingFile::CreateBeside(&fs, dir.Path("N1.txt"), &out).ok());
  ASSERT_TRUE(out->Append("new lines").ok());
  ASSERT_TRUE(out->Finish().ok());
  FileInfo temp;
  // Taken before the move, to be compared with the identity found under the final name.
  ASSERT_TRUE(fs.GetFileInfo(out->temp_path(), &temp).ok());
  ASSERT_TRUE(out->MoveIntoPlace().ok());
  ASSERT_TRUE(fs.RenameFile(dir.Path("X5.hed"), dir.Path("N5.hed")).ok());
  ASSERT_TRUE(fs.RemoveFile(dir.Path("titl01.txt")).ok());
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(fs.TryLock(dir.Path("ver4conv.lock"), LockFileKind::kShared, &lock).ok());
  std::unique_ptr<FileLock> again;
  // The first lock is still alive, so its key is still in the locked set.
  EXPECT_TRUE(fs.TryLock(dir.Path("ver4conv.lock"), LockFileKind::kShared, &again).IsBusy());

  EXPECT_EQ(ReadAll(&fs, dir.Path("N1.txt")), "new lines");
  EXPECT_EQ(ReadAll(&fs, dir.Path("N5.hed")), "head");
  FileInfo moved;
  ASSERT_TRUE(fs.GetFileInfo(dir.Path("N1.txt"), &moved).ok());
  EXPECT_TRUE(moved.SameAs(temp)) << "a move keeps the file's identity";
  uint64_t size = 0;
  EXPECT_TRUE(fs.GetFileSize(dir.Path("titl01.txt"), &size).IsNotFound());
  EXPECT_TRUE(fs.GetFileSize(dir.Path("X5.hed"), &size).IsNotFound());
  EXPECT_TRUE(fs.RemoveFile(dir.Path("titl01.txt")).IsNotFound());
  std::unique_ptr<WritableFile> file;
  // The name exists only as a moved entry, and that must be enough to refuse a new file.
  EXPECT_FALSE(fs.CreateNewWritable(dir.Path("N5.hed"), &file).ok());
  EXPECT_TRUE(fs.CreateNewWritable(dir.Path("no folder/x"), &file).IsNotFound());
  // "new lines" has 9 bytes, "head" 4, and the lock file none. The temporary name, X5.hed and
  // titl01.txt must be gone from the listing.
  EXPECT_EQ(Names(&fs, dir.path()),
            (std::vector<std::string>{"N1.txt:9", "N5.hed:4", "ver4conv.lock:0"}));
  EXPECT_EQ(Disk(dir), before);
}

// A folder opened through it keeps its changes to itself, and they go
// with it: a run holds no more than the data sets in hand.
TEST(OverlayFileSystemTest, AFolderOpenedHereKeepsItsChangesUntilItGoes) {
  ScratchDir dir;
  dir.Write("drive/A/X1.TXT", "x");
  const auto before = Disk(dir);
  OverlayFileSystem fs(RealFileSystem());
  std::unique_ptr<FileSystem> folder;
  ASSERT_TRUE(fs.OpenFolder(dir.path(), dir.Path("drive/A"), &folder).ok());
  std::unique_ptr<FileLock> own;
  const std::string lock = dir.Path("drive/A/") + TempNameFor("~v4c-lock");
  ASSERT_TRUE(folder->TryLock(lock, LockFileKind::kOwn, &own).ok());
  bool held = false;
  ASSERT_TRUE(folder->IsLocked(lock, &held).ok());
  EXPECT_TRUE(held);
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(folder->CreateNewWritable(dir.Path("drive/A/N1A.txt"), &file).ok());
  ASSERT_TRUE(file->Append("done").ok());
  EXPECT_EQ(ReadAll(folder.get(), dir.Path("drive/A/N1A.txt")), "done");
  // The outer overlay lists only the disk's one-byte file, although the folder's overlay holds a
  // lock file and N1A.txt at this moment.
  EXPECT_EQ(Names(&fs, dir.Path("drive/A")), std::vector<std::string>{"X1.TXT:1"});
  // Dropping the lock runs its destructor, which removes the lock file's entry before the listing
  // below.
  own.reset();
  EXPECT_EQ(Names(folder.get(), dir.Path("drive/A")),
            (std::vector<std::string>{"N1A.txt:4", "X1.TXT:1"}))
      << "the lock file of its own went with the lock";
  // The file goes before the folder, as the file system must outlive the files it gives.
  file.reset();
  folder.reset();
  EXPECT_EQ(Disk(dir), before);
}

}  // namespace
}  // namespace ver4
