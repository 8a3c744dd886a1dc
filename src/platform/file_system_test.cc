#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/memory_file_system.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;

// --- Name helpers ---

TEST(EqualsIgnoreAsciiCaseTest, Table) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {"X1.txt", "x1.TXT", true},
      {"N1A.txt", "N1A.txt", true},
      {"", "", true},
      {"X1.txt", "X1.txt ", false},
      {"X1.txt", "X2.txt", false},
      // Only a-z fold: these differ by bit 0x20 but are different names.
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      // Bytes outside ASCII are compared as they are.
      {"\xE3\x81\x82", "\xE3\x81\x82", true},
      {"\xC1", "\xE1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.a, c.b), c.want) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.b, c.a), c.want) << "'" << c.b << "' vs '" << c.a << "'";
  }
}

TEST(FoldedNameLessTest, Table) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {"ABC", "abd", true},
      {"abd", "ABC", false},
      {"AB", "ab", true},  // equal after folding: exact bytes decide
      {"ab", "AB", false},
      {"aB", "Ab", false},
      {"Ab", "aB", true},
      {"a", "a", false},
      {"A", "ab", true},  // a prefix comes first
      {"ab", "A", false},
      // Folded letters sort before "_" (0x5F) and "[" (0x5B), although the
      // lower-case bytes themselves are above them.
      {"z", "_", true},
      {"_", "z", false},
      {"a", "[", true},
      // Bytes compare as unsigned: a UTF-8 lead byte sorts after ASCII.
      {"z", "\xE3\x81\x82", true},
      {"\xE3\x81\x82", "z", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldedNameLess(c.a, c.b), c.want) << "'" << c.a << "' < '" << c.b << "'";
  }
}

TEST(FoldedNameLessTest, SortsSubdirectoryNames) {
  std::vector<std::string> names = {"b", "_x", "B-2", "a", "Z", "A", "b-1", "B"};
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return FoldedNameLess(x, y); });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "B", "b", "b-1", "B-2", "Z", "_x"}));
}

// --- The file system of this machine, on a real directory ---

std::string ReadAll(FileSystem* fs, const std::string& path) {
  std::unique_ptr<ReadableFile> f;
  Status s = fs->OpenForRead(path, &f);
  if (!s.ok()) return "<" + s.ToString() + ">";
  std::string out;
  char buf[1000];
  for (;;) {
    size_t got = 0;
    s = f->ReadAt(out.size(), sizeof buf, buf, &got);
    if (!s.ok()) return "<" + s.ToString() + ">";
    if (got == 0) return out;
    out.append(buf, got);
  }
}

TEST(RealFileSystemTest, GetFileSize) {
  ScratchDir dir;
  dir.Write("five.txt", "12345");
  dir.Write("empty.txt", "");
  dir.Write("sub/inner.txt", "x");
  FileSystem* fs = RealFileSystem();

  uint64_t size = 99;
  ASSERT_TRUE(fs->GetFileSize(dir.Path("five.txt"), &size).ok());
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(fs->GetFileSize(dir.Path("empty.txt"), &size).ok());
  EXPECT_EQ(size, 0u);

  Status missing = fs->GetFileSize(dir.Path("none.txt"), &size);
  EXPECT_TRUE(missing.IsNotFound());
  EXPECT_FALSE(dir.Exists("none.txt")) << "GetFileSize must not create the file";

  Status directory = fs->GetFileSize(dir.Path("sub"), &size);
  EXPECT_TRUE(directory.IsNotFound());
  EXPECT_NE(directory.reason().find("フォルダ"), std::string::npos) << directory.ToString();

  // A file in place of a directory: nothing of that name can exist.
  EXPECT_TRUE(fs->GetFileSize(dir.Path("five.txt/x"), &size).IsNotFound());
}

TEST(RealFileSystemTest, ListDirectoryErrors) {
  ScratchDir dir;
  dir.Write("file.txt", "x");
  std::vector<DirEntry> entries = {DirEntry{"stale", EntryKind::kFile, 1}};
  Status s = RealFileSystem()->ListDirectory(dir.Path("none"), &entries);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.file(), dir.Path("none"));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(RealFileSystem()->ListDirectory(dir.Path("file.txt"), &entries).ok());
}

// A folder whose entries take many reads of the listing: none is lost or
// given twice, and the kinds stay right.
TEST(RealFileSystemTest, ListingALargeFolderGivesEveryEntryOnce) {
  ScratchDir dir;
  const std::string tail(90, 'n');
  std::vector<std::string> want;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = std::to_string(i) + tail;
    if (i % 100 == 0) {
      dir.Write(name + "/x.txt", "x");
    } else {
      dir.Write(name, "");
    }
    want.push_back(name);
  }
  std::sort(want.begin(), want.end());
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "ListDirectoryForWalk" : "ListDirectory");
    std::vector<DirEntry> entries;
    Status s = walk ? RealFileSystem()->ListDirectoryForWalk(dir.path(), {}, &entries)
                    : RealFileSystem()->ListDirectory(dir.path(), &entries);
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::vector<std::string> names;
    int folders = 0;
    for (const DirEntry& e : entries) {
      names.push_back(e.name);
      if (e.kind == EntryKind::kDirectory) {
        ++folders;
        EXPECT_EQ(std::stoi(e.name) % 100, 0) << e.name;
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, want);
    EXPECT_EQ(folders, 15);
  }
}

TEST(RealFileSystemTest, CreateAppendSyncClose) {
  ScratchDir dir;
  FileSystem* fs = RealFileSystem();
  std::string big(200 * 1024, 'z');
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(fs->CreateWritable(dir.Path("out.txt"), &f).ok());
  ASSERT_TRUE(f->Append("abc").ok());
  ASSERT_TRUE(f->Append("").ok());
  ASSERT_TRUE(f->Append(big).ok());
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(dir.Read("out.txt"), "abc" + big);

  Status after = f->Append("more");
  EXPECT_FALSE(after.ok());
  EXPECT_EQ(after.file(), dir.Path("out.txt"));
  EXPECT_EQ(dir.Read("out.txt"), "abc" + big);
}

TEST(RealFileSystemTest, CreateEmptiesAnExistingFile) {
  ScratchDir dir;
  dir.Write("out.txt", "a much longer old content");
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(RealFileSystem()->CreateWritable(dir.Path("out.txt"), &f).ok());
  ASSERT_TRUE(f->Append("new").ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(dir.Read("out.txt"), "new");
}

// Temporary files are made only where nothing stands: what is there is
// refused and left as it was.
TEST(RealFileSystemTest, CreateNewWritableNeverOpensWhatIsThere) {
  ScratchDir dir;
  dir.Write("old.txt", "keep");
  dir.Write("sub/inner.txt", "x");
  FileSystem* fs = RealFileSystem();
  for (const char* name : {"old.txt", "sub"}) {
    std::unique_ptr<WritableFile> f;
    Status s = fs->CreateNewWritable(dir.Path(name), &f);
    EXPECT_FALSE(s.ok()) << name;
    EXPECT_EQ(s.file(), dir.Path(name));
    EXPECT_EQ(f, nullptr) << name;
  }
  EXPECT_EQ(dir.Read("old.txt"), "keep");
  EXPECT_EQ(dir.Read("sub/inner.txt"), "x");

  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(fs->CreateNewWritable(dir.Path("new.txt"), &f).ok());
  ASSERT_TRUE(f->Append("fresh").ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(dir.Read("new.txt"), "fresh");

  // A plain file reads the same without following links.
  std::unique_ptr<ReadableFile> in;
  ASSERT_TRUE(fs->OpenForReadNoFollow(dir.Path("old.txt"), &in).ok());
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(in->ReadAt(0, sizeof buf, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "keep");
}

TEST(RealFileSystemTest, RenameReplacesAndDeleteRemoves) {
  ScratchDir dir;
  dir.Write("new.tmp", "new content");
  dir.Write("final.txt", "old");
  FileSystem* fs = RealFileSystem();

  ASSERT_TRUE(fs->RenameFile(dir.Path("new.tmp"), dir.Path("final.txt")).ok());
  EXPECT_EQ(dir.Read("final.txt"), "new content");
  EXPECT_FALSE(dir.Exists("new.tmp"));

  ASSERT_TRUE(fs->RemoveFile(dir.Path("final.txt")).ok());
  EXPECT_FALSE(dir.Exists("final.txt"));
  EXPECT_TRUE(fs->RemoveFile(dir.Path("final.txt")).IsNotFound());
}

TEST(RealFileSystemTest, ReadAt) {
  ScratchDir dir;
  dir.Write("in.txt", "0123456789");
  std::unique_ptr<ReadableFile> f;
  ASSERT_TRUE(RealFileSystem()->OpenForRead(dir.Path("in.txt"), &f).ok());
  char buf[16];
  size_t got = 99;
  ASSERT_TRUE(f->ReadAt(3, 4, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "3456");
  ASSERT_TRUE(f->ReadAt(8, 16, buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "89");
  ASSERT_TRUE(f->ReadAt(10, 16, buf, &got).ok());
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(f->ReadAt(1000, 16, buf, &got).ok());
  EXPECT_EQ(got, 0u);
}

TEST(RealFileSystemTest, OpenForReadRefusesADirectory) {
  ScratchDir dir;
  dir.Write("sub/x", "");
  std::unique_ptr<ReadableFile> f;
  Status s = RealFileSystem()->OpenForRead(dir.Path("sub"), &f);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("sub"));
  EXPECT_EQ(f, nullptr);
}

// Every failure names the file it is about and says what is wrong.
TEST(RealFileSystemTest, MissingFilesAreNamedInTheError) {
  ScratchDir dir;
  dir.Write("here.txt", "x");
  FileSystem* fs = RealFileSystem();
  const std::string missing = dir.Path("missing.txt");
  const std::string in_missing_dir = dir.Path("nodir/out.txt");

  struct Case {
    const char* what;
    std::string path;
    Status status;
  };
  uint64_t size;
  std::vector<DirEntry> entries;
  std::unique_ptr<ReadableFile> rf;
  std::unique_ptr<WritableFile> wf;
  const Case cases[] = {
      {"GetFileSize", missing, fs->GetFileSize(missing, &size)},
      {"ListDirectory", dir.Path("nodir"), fs->ListDirectory(dir.Path("nodir"), &entries)},
      {"OpenForRead", missing, fs->OpenForRead(missing, &rf)},
      {"CreateWritable", in_missing_dir, fs->CreateWritable(in_missing_dir, &wf)},
      {"RenameFile", missing, fs->RenameFile(missing, dir.Path("here.txt"))},
      {"RemoveFile", missing, fs->RemoveFile(missing)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.status.IsNotFound()) << c.what << ": " << c.status.ToString();
    EXPECT_EQ(c.status.file(), c.path) << c.what;
    EXPECT_EQ(c.status.reason(), "ファイルが見つかりません") << c.what;
  }
  EXPECT_EQ(dir.Read("here.txt"), "x");
}

// --- ResolveName ---

// A file whose flush lasts 2 ms, or until `want` flushes are under way at
// once (up to ten seconds), and notes the most it saw.
class CountingFile : public WritableFile {
 public:
  struct Shared {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    int want = 1;
  };
  CountingFile(Shared* shared, bool server, Status result = Status::Ok())
      : shared_(shared), server_(server), result_(std::move(result)) {}

  Status Append(std::string_view) override { return Status::Ok(); }
  Status Sync() override { return SyncData(); }
  Status Close() override { return Status::Ok(); }
  bool OnFileServer() override { return server_; }
  Status SyncData() override {
    const int now = ++shared_->inside;
    int most = shared_->most.load();
    while (now > most && !shared_->most.compare_exchange_weak(most, now)) {
    }
    for (int i = 0; i < 10000 && (i < 2 || shared_->most.load() < shared_->want); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    --shared_->inside;
    flushed = true;
    return result_;
  }
  bool flushed = false;

 private:
  Shared* shared_;
  bool server_;
  Status result_;
};

// Local files are flushed one after another (the device batches them
// itself); on a file server, several round trips wait at once. Either way
// every file is flushed and the first failure in file order is returned.
TEST(SyncAllTest, FlushesAtOnceOnlyOnAFileServer) {
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "file server" : "local");
    CountingFile::Shared shared;
    shared.want = server ? 4 : 1;
    std::vector<std::unique_ptr<CountingFile>> files;
    for (int i = 0; i < 12; ++i) {
      Status result =
          i == 5 || i == 9 ? Status::IoError("f" + std::to_string(i), "x") : Status::Ok();
      files.push_back(std::make_unique<CountingFile>(&shared, server, result));
    }
    std::vector<WritableFile*> list;
    for (auto& f : files) list.push_back(f.get());
    Status s = RealFileSystem()->SyncAll(list);
    EXPECT_EQ(s.file(), "f5");
    for (auto& f : files) EXPECT_TRUE(f->flushed);
    if (server) {
      EXPECT_GE(shared.most.load(), 4);
      EXPECT_LE(shared.most.load(), static_cast<int>(kFileServerFlushes));
    } else {
      EXPECT_EQ(shared.most.load(), 1);
    }
  }
}

// A file in a scratch folder is on this machine's own disk.
TEST(RealFileSystemTest, ScratchFilesAreNotOnAFileServer) {
  ScratchDir dir;
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(RealFileSystem()->CreateWritable(dir.Path("a"), &f).ok());
  EXPECT_FALSE(f->OnFileServer());
}

TEST(ResolveNameTest, Table) {
  struct Case {
    std::vector<std::string> files;
    const char* query;
    std::optional<std::string> want;  // nullopt: NotFound
  };
  const Case cases[] = {
      {{"X1.txt"}, "X1.txt", "X1.txt"},
      {{"X1.TXT"}, "X1.txt", "X1.TXT"},
      {{"x1.txt"}, "X1.TXT", "x1.txt"},
      // The exact name wins over every other variant.
      {{"X1.TXT", "x1.txt", "X1.txt"}, "x1.txt", "x1.txt"},
      {{"X1.TXT", "x1.txt", "X1.txt"}, "X1.txt", "X1.txt"},
      // Otherwise the first in byte order ("X" 0x58 before "x" 0x78).
      {{"x1.txt", "X1.tXt", "x1.TXT"}, "X1.Txt", "X1.tXt"},
      {{"x1.TXT", "x1.txt"}, "X1.txt", "x1.TXT"},
      {{}, "X1.txt", std::nullopt},
      {{"X1.txt.bak", "X1.tx"}, "X1.txt", std::nullopt},
      // A folding that also took "@" for "`" would match here.
      {{"a`"}, "A@", std::nullopt},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Where letter case is ignored, several variants are one file and the
    // cases that choose among them cannot be set up.
    bool variants = false;
    for (size_t i = 0; i < c.files.size(); ++i) {
      for (size_t j = i + 1; j < c.files.size(); ++j) {
        variants = variants || EqualsIgnoreAsciiCase(c.files[i], c.files[j]);
      }
    }
    if (variants && dir.IgnoresLetterCase()) continue;
    for (const std::string& f : c.files) dir.Write(f, f);
    std::string actual = "unchanged";
    Status s = RealFileSystem()->ResolveName(dir.Path(c.query), &actual);
    if (c.want) {
      ASSERT_TRUE(s.ok()) << c.query << ": " << s.ToString();
      EXPECT_EQ(actual, dir.Path(*c.want)) << c.query;
      EXPECT_EQ(ReadAll(RealFileSystem(), actual), *c.want);
    } else {
      EXPECT_TRUE(s.IsNotFound()) << c.query << ": " << s.ToString();
      EXPECT_EQ(s.file(), dir.Path(c.query));
      EXPECT_EQ(actual, "unchanged");
    }
  }
}

TEST(ResolveNameTest, MissingDirectoryIsNotFound) {
  ScratchDir dir;
  std::string actual;
  EXPECT_TRUE(RealFileSystem()->ResolveName(dir.Path("nodir/X1.txt"), &actual).IsNotFound());
}

// --- Whole-file reads ---

std::string AllByteValues(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 256);
  return s;
}

TEST(ReadFileToStringTest, ReadsEveryByteValue) {
  // Longer than one 64 KiB chunk and not a multiple of it.
  for (size_t size : {size_t{0}, size_t{256}, size_t{256 * 300 + 7}}) {
    ScratchDir dir;
    const std::string data = AllByteValues(size);
    dir.Write("from.bin", data);
    std::string got = "junk";
    ASSERT_TRUE(ReadFileToString(RealFileSystem(), dir.Path("from.bin"), &got).ok()) << size;
    EXPECT_EQ(got, data) << size;
  }
}

// Whatever call fails, the error names the file and the result is untouched.
TEST(ReadFileToStringTest, FailureNamesTheFileAndKeepsTheResult) {
  using Op = test::FaultyFileSystem::Op;
  const std::string data = AllByteValues(256 * 300 + 7);  // two chunks
  struct Case {
    Op op;
    int nth;
  };
  const Case cases[] = {{Op::kSize, 1}, {Op::kOpen, 1}, {Op::kRead, 1}, {Op::kRead, 2}};
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("from.bin", data);
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailNth(c.op, c.nth);
    std::string got = "before";
    Status s = ReadFileToString(&fs, dir.Path("from.bin"), &got);
    EXPECT_EQ(s.reason(), "テスト用の障害") << static_cast<int>(c.op) << "/" << c.nth;
    EXPECT_EQ(s.file(), dir.Path("from.bin"));
    EXPECT_EQ(got, "before");
  }
  ScratchDir dir;
  std::string got;
  EXPECT_TRUE(ReadFileToString(RealFileSystem(), dir.Path("none.txt"), &got).IsNotFound());
}

TEST(ReadInChunksTest, SinkErrorStopsTheRead) {
  ScratchDir dir;
  dir.Write("from.bin", AllByteValues(256 * 300 + 7));
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(RealFileSystem()->OpenForRead(dir.Path("from.bin"), &file).ok());
  int calls = 0;
  Status s = ReadInChunks(file.get(), [&calls](std::string_view) {
    ++calls;
    return Status::IoError("out", "full");
  });
  EXPECT_EQ(s.file(), "out");
  EXPECT_EQ(calls, 1);
}

// Every ReadAt fills what the file allows, so a reader stops at a short
// read: after one, nothing more is asked of the file. The sizes straddle a
// chunk: a file ending on a chunk's edge needs the read that gets 0.
TEST(ReadInChunksTest, StopsAtTheFirstShortRead) {
  struct Call {
    size_t asked;
    size_t got;
  };
  class Counting : public ReadableFile {
   public:
    Counting(std::string bytes, std::vector<Call>* calls)
        : bytes_(std::move(bytes)), calls_(calls) {}
    Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
      *got = offset >= bytes_.size() ? 0 : std::min<uint64_t>(n, bytes_.size() - offset);
      std::memcpy(buf, bytes_.data() + std::min<uint64_t>(offset, bytes_.size()), *got);
      calls_->push_back({n, *got});
      return Status::Ok();
    }

   private:
    std::string bytes_;
    std::vector<Call>* calls_;
  };
  // The chunk ReadInChunks asks for, as its first call tells.
  std::vector<Call> probe;
  Counting probing(std::string(1, 'x'), &probe);
  ASSERT_TRUE(ReadInChunks(&probing, [](std::string_view) { return Status::Ok(); }).ok());
  ASSERT_FALSE(probe.empty());
  const size_t chunk = probe[0].asked;
  for (size_t size : {size_t{0}, size_t{14}, chunk - 1, chunk, chunk + 1, 2 * chunk}) {
    SCOPED_TRACE(size);
    const std::string bytes = AllByteValues(size);
    std::vector<Call> calls;
    Counting file(bytes, &calls);
    std::string read;
    ASSERT_TRUE(ReadInChunks(&file, [&read](std::string_view part) {
                  read.append(part);
                  return Status::Ok();
                }).ok());
    EXPECT_EQ(read, bytes);
    ASSERT_FALSE(calls.empty());
    // Every read but the last was a full one; the last was not.
    for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].got, calls[i].asked) << i;
    EXPECT_LT(calls.back().got, calls.back().asked);
  }
}

// --- Locks ---

// What every file system's locks must do within one process: one holder at
// a time, released with the lock object; a file of a run's own is new and
// goes with its lock; the shared file stays.
void CheckLocks(FileSystem* fs, const std::string& dir) {
  const std::string shared = JoinPath(dir, "ver4conv.lock");
  {
    std::unique_ptr<FileLock> first;
    ASSERT_TRUE(fs->TryLock(shared, LockFileKind::kShared, &first).ok());
    std::unique_ptr<FileLock> second;
    Status s = fs->TryLock(shared, LockFileKind::kShared, &second);
    EXPECT_TRUE(s.IsBusy()) << s.ToString();
    EXPECT_EQ(second, nullptr);
    bool held = false;
    ASSERT_TRUE(fs->IsLocked(shared, &held).ok());
    EXPECT_TRUE(held);
    // A refused second try must not have ended the first holder's lock.
    s = fs->TryLock(shared, LockFileKind::kShared, &second);
    EXPECT_TRUE(s.IsBusy()) << s.ToString();
  }
  bool held = true;
  ASSERT_TRUE(fs->IsLocked(shared, &held).ok());
  EXPECT_FALSE(held);
  uint64_t size = 1;
  EXPECT_TRUE(fs->GetFileSize(shared, &size).ok()) << "the shared lock file is never deleted";
  EXPECT_EQ(size, 0u);
  {
    std::unique_ptr<FileLock> again;
    EXPECT_TRUE(fs->TryLock(shared, LockFileKind::kShared, &again).ok());
  }

  const std::string own = JoinPath(dir, "~v4c-lock.0123456789ab.tmp");
  {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(fs->TryLock(own, LockFileKind::kOwn, &lock).ok());
    ASSERT_TRUE(fs->IsLocked(own, &held).ok());
    EXPECT_TRUE(held);
    std::unique_ptr<FileLock> other;
    Status s = fs->TryLock(own, LockFileKind::kOwn, &other);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.IsBusy()) << "a file of one's own is new: " << s.ToString();
  }
  EXPECT_TRUE(fs->IsLocked(own, &held).IsNotFound()) << "a run's own lock file goes with its lock";

  // Something that stands at a name of one's own is never taken over.
  const std::string planted = JoinPath(dir, "~v4c-lock.ba9876543210.tmp");
  std::unique_ptr<WritableFile> w;
  ASSERT_TRUE(fs->CreateWritable(planted, &w).ok());
  ASSERT_TRUE(w->Append("keep").ok());
  ASSERT_TRUE(w->Close().ok());
  std::unique_ptr<FileLock> lock;
  EXPECT_FALSE(fs->TryLock(planted, LockFileKind::kOwn, &lock).ok());
  ASSERT_TRUE(fs->GetFileSize(planted, &size).ok());
  EXPECT_EQ(size, 4u);
  ASSERT_TRUE(fs->IsLocked(planted, &held).ok());
  EXPECT_FALSE(held);

  EXPECT_TRUE(fs->IsLocked(JoinPath(dir, "absent"), &held).IsNotFound());
  // A missing folder holds no lock (the caller may go on); a folder at the
  // name is in the way, which the caller must take for someone's lock.
  Status s = fs->TryLock(JoinPath(JoinPath(dir, "no-such-folder"), "ver4conv.lock"),
                         LockFileKind::kShared, &lock);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  const std::string folder = JoinPath(dir, "folder.lock");
  ASSERT_TRUE(fs->MakeDirectory(folder).ok());
  s = fs->TryLock(folder, LockFileKind::kShared, &lock);
  EXPECT_FALSE(s.ok() || s.IsBusy() || s.IsUnsupported() || s.IsNotFound()) << s.ToString();
}

TEST(FileLockTest, RealFileSystem) {
  ScratchDir dir;
  CheckLocks(RealFileSystem(), dir.path());
}

TEST(FileLockTest, MemoryFileSystem) {
  test::MemoryFileSystem fs;
  ASSERT_TRUE(fs.MakeDirectory("/old").ok());
  CheckLocks(&fs, "/old");
  // A file this account may not open (another account's), as on a real
  // file system: in the way of a lock, and its lock cannot be tested.
  fs.Put("/old/theirs.lock", "");
  fs.DenyAccess("/old/theirs.lock");
  std::unique_ptr<FileLock> lock;
  Status s = fs.TryLock("/old/theirs.lock", LockFileKind::kShared, &lock);
  EXPECT_FALSE(s.ok() || s.IsBusy() || s.IsUnsupported() || s.IsNotFound()) << s.ToString();
  bool held = false;
  s = fs.IsLocked("/old/theirs.lock", &held);
  EXPECT_FALSE(s.ok() || s.IsNotFound()) << s.ToString();
}

TEST(FileLockTest, ThroughAWrapper) {
  test::MemoryFileSystem disk;
  ASSERT_TRUE(disk.MakeDirectory("/old").ok());
  FileSystemWrapper fs(&disk);
  CheckLocks(&fs, "/old");
}

// --- FileSystemWrapper ---

std::string Said(const Status& s) { return s.ok() ? "ok" : s.ToString(); }

std::string Listed(const Status& s, const std::vector<DirEntry>& entries) {
  std::string out = Said(s);
  for (const DirEntry& e : entries) {
    out += " " + e.name + ":" + std::to_string(static_cast<int>(e.kind)) + ":" +
           std::to_string(e.size);
  }
  return out;
}

std::string ReadAll(const Status& opened, ReadableFile* file) {
  if (!opened.ok()) return Said(opened);
  std::string bytes;
  Status s = ReadInChunks(file, [&bytes](std::string_view chunk) {
    bytes.append(chunk);
    return Status::Ok();
  });
  return Said(s) + " " + bytes;
}

std::string Written(const Status& opened, WritableFile* file) {
  if (!opened.ok()) return Said(opened);
  Status s = file->Append("new");
  if (s.ok()) s = file->Close();
  return Said(s);
}

// Every file and its bytes: what the calls left behind.
std::string Contents(const test::MemoryFileSystem& fs) {
  std::string out;
  for (const std::string& path : fs.Files()) out += path + "=" + *fs.Get(path) + ";";
  return out;
}

// Each call through a wrapper answers and acts as the same call made on its
// target directly: a wrapper that sent a call to a neighbouring one (a
// create that empties for one that refuses what exists, a follow for a
// no-follow) answers or leaves the files otherwise.
TEST(FileSystemWrapperTest, EachCallAnswersAndActsAsTheTargets) {
  struct Case {
    const char* name;
    std::function<std::string(FileSystem*)> call;
  };
  const Case cases[] = {
      {"GetFileSize",
       [](FileSystem* fs) {
         uint64_t n = 0;
         Status s = fs->GetFileSize("/d/a.txt", &n);
         return Said(s) + " " + std::to_string(n);
       }},
      {"GetFileSize of nothing",
       [](FileSystem* fs) {
         uint64_t n = 0;
         return Said(fs->GetFileSize("/d/none.txt", &n));
       }},
      {"GetFileInfo of a folder",
       [](FileSystem* fs) {
         FileInfo info;
         Status s = fs->GetFileInfo("/d/sub", &info);
         return Said(s) + " " + std::to_string(static_cast<int>(info.kind));
       }},
      {"ListDirectory",
       [](FileSystem* fs) {
         std::vector<DirEntry> entries;
         Status s = fs->ListDirectory("/d", &entries);
         return Listed(s, entries);
       }},
      {"ListDirectoryForWalk",
       [](FileSystem* fs) {
         std::vector<DirEntry> entries;
         const std::string_view sized[] = {"B.TXT"};
         Status s = fs->ListDirectoryForWalk("/d", sized, &entries);
         return Listed(s, entries);
       }},
      {"OpenForRead",
       [](FileSystem* fs) {
         std::unique_ptr<ReadableFile> f;
         Status s = fs->OpenForRead("/d/a.txt", &f);
         return ReadAll(s, f.get());
       }},
      {"OpenForReadNoFollow",
       [](FileSystem* fs) {
         std::unique_ptr<ReadableFile> f;
         Status s = fs->OpenForReadNoFollow("/d/b.txt", &f);
         return ReadAll(s, f.get());
       }},
      {"CreateWritable over a file",
       [](FileSystem* fs) {
         std::unique_ptr<WritableFile> f;
         Status s = fs->CreateWritable("/d/a.txt", &f);
         return Written(s, f.get());
       }},
      {"CreateNewWritable over a file",
       [](FileSystem* fs) {
         std::unique_ptr<WritableFile> f;
         Status s = fs->CreateNewWritable("/d/a.txt", &f);
         return Written(s, f.get());
       }},
      {"CreateNewWritable",
       [](FileSystem* fs) {
         std::unique_ptr<WritableFile> f;
         Status s = fs->CreateNewWritable("/d/c.txt", &f);
         return Written(s, f.get());
       }},
      {"OpenForAppend",
       [](FileSystem* fs) {
         std::unique_ptr<WritableFile> f;
         Status s = fs->OpenForAppend("/d/a.txt", &f);
         return Written(s, f.get());
       }},
      {"RenameFile", [](FileSystem* fs) { return Said(fs->RenameFile("/d/a.txt", "/d/b.txt")); }},
      {"RemoveFile", [](FileSystem* fs) { return Said(fs->RemoveFile("/d/a.txt")); }},
      {"RemoveFile of nothing", [](FileSystem* fs) { return Said(fs->RemoveFile("/d/none")); }},
      {"MakeDirectory",
       [](FileSystem* fs) {
         Status s = fs->MakeDirectory("/d/new");
         FileInfo info;
         return Said(s) + " " + Said(fs->GetFileInfo("/d/new", &info));
       }},
      {"MakeDirectories",
       [](FileSystem* fs) {
         Status s = fs->MakeDirectories("/d/x/y");
         FileInfo info;
         return Said(s) + " " + Said(fs->GetFileInfo("/d/x/y", &info));
       }},
      {"SyncDirectory", [](FileSystem* fs) { return Said(fs->SyncDirectory("/d")); }},
      {"SettingsDirectory", [](FileSystem* fs) { return fs->SettingsDirectory(); }},
      {"StateDirectory", [](FileSystem* fs) { return "[" + fs->StateDirectory() + "]"; }},
      {"AbsolutePath", [](FileSystem* fs) { return fs->AbsolutePath("d/a.txt"); }},
      {"ResolveName",
       [](FileSystem* fs) {
         std::string actual;
         Status s = fs->ResolveName("/d/A.TXT", &actual);
         return Said(s) + " " + actual;
       }},
      {"IsLocked",
       [](FileSystem* fs) {
         bool held = true;
         Status s = fs->IsLocked("/d/a.txt", &held);
         return Said(s) + " " + std::to_string(held);
       }},
      {"TryLock of a folder's own",
       [](FileSystem* fs) {
         std::unique_ptr<FileLock> lock;
         Status s = fs->TryLock("/d/a.txt", LockFileKind::kOwn, &lock);
         return Said(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem direct("/cfg"), wrapped("/cfg");
    for (test::MemoryFileSystem* fs : {&direct, &wrapped}) {
      fs->Put("/d/a.txt", "aa");
      fs->Put("/d/b.txt", "bbb");
      ASSERT_TRUE(fs->MakeDirectory("/d/sub").ok());
    }
    FileSystemWrapper wrapper(&wrapped);
    EXPECT_EQ(c.call(&wrapper), c.call(&direct));
    EXPECT_EQ(Contents(wrapped), Contents(direct));
  }
}

// A file that notes each call made on it and fails it with its own name.
class NotesCalls : public WritableFile {
 public:
  explicit NotesCalls(std::string* calls) : calls_(calls) {}
  Status Append(std::string_view data) override { return Noted("Append " + std::string(data)); }
  Status Sync() override { return Noted("Sync"); }
  Status Close() override { return Noted("Close"); }
  Status StartWriteBack() override { return Noted("StartWriteBack"); }
  Status SyncData() override { return Noted("SyncData"); }
  bool OnFileServer() override {
    (void)Noted("OnFileServer");
    return true;
  }

 private:
  Status Noted(const std::string& call) {
    *calls_ += call + ";";
    return Status::IoError(call, "noted");
  }
  std::string* calls_;
};

// Each call of a wrapped file reaches the same call of the file it wraps,
// once, with its answer coming back: a wrapper that left one to the
// interface's default (SyncData to Sync, a write-back or a file server's
// flush dropped) reaches another or none.
TEST(WritableFileWrapperTest, EachCallReachesTheWrappedFile) {
  const struct {
    std::string call;
    std::function<std::string(WritableFile*)> make;
  } cases[] = {
      {"Append data", [](WritableFile* f) { return f->Append("data").file(); }},
      {"Sync", [](WritableFile* f) { return f->Sync().file(); }},
      {"Close", [](WritableFile* f) { return f->Close().file(); }},
      {"StartWriteBack", [](WritableFile* f) { return f->StartWriteBack().file(); }},
      {"SyncData", [](WritableFile* f) { return f->SyncData().file(); }},
      {"OnFileServer", [](WritableFile* f) { return f->OnFileServer() ? "OnFileServer" : ""; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::string calls;
    WritableFileWrapper file(std::make_unique<NotesCalls>(&calls));
    EXPECT_EQ(c.make(&file), c.call);
    EXPECT_EQ(calls, c.call + ";");
  }
}

// A wrapper that changes two calls, as a test's does.
class RefusesRemovals : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  Status RemoveFile(const std::string& path) override { return Status::IoError(path, "refused"); }
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    ++listings;
    return FileSystemWrapper::ListDirectory(dir, entries);
  }
  int listings = 0;
};

// A folder opened through a wrapper and a walk over it meet the derived
// class's overrides, and the folder still keeps to its own entries.
TEST(FileSystemWrapperTest, AFolderAndAWalkMeetTheOverrides) {
  test::MemoryFileSystem disk;
  disk.Put("/drive/A/X1.TXT", "1");
  disk.Put("/drive/B/X1.TXT", "1");
  RefusesRemovals fs(&disk);

  std::vector<DirEntry> entries;
  const std::string_view sized[] = {"X1.TXT"};
  ASSERT_TRUE(fs.ListDirectoryForWalk("/drive/A", sized, &entries).ok());
  EXPECT_EQ(fs.listings, 1);

  std::unique_ptr<FileSystem> folder;
  ASSERT_TRUE(fs.OpenFolder("/drive", "/drive/A", &folder).ok());
  EXPECT_FALSE(folder->RemoveFile("/drive/A/X1.TXT").ok());
  EXPECT_NE(disk.Get("/drive/A/X1.TXT"), nullptr);
  ASSERT_TRUE(folder->ListDirectory("/drive/A", &entries).ok());
  EXPECT_EQ(fs.listings, 2);
  uint64_t size = 0;
  EXPECT_EQ(folder->GetFileSize("/drive/B/X1.TXT", &size).code(), Status::Code::kInvalid);
  EXPECT_TRUE(fs.OpenFolder("/drive", "/drive/C", &folder).IsNotFound());
}

}  // namespace
}  // namespace ver4
