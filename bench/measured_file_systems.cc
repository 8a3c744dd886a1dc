/*
 * Provides two layers over another file system for timing runs: one adds waits to calls, the other
 * changes how a group of files is flushed. Each call in the waiting layer sleeps for its kind of
 * delay and then forwards, and the writable files it hands out are wrapped so that their flushes
 * wait too. The grouping layer wraps newly created files to keep their paths, which its group
 * flush later needs to reach their file system. The two can be stacked, since each takes and
 * offers the same interface.
 */
#include "measured_file_systems.h"

#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ver4::bench {

namespace {

// Only the calling thread sleeps, so waits of calls made at the same time overlap: four threads
// that each wait 5 ms are done after about 5 ms, not 20. A zero delay returns at once.
void Wait(std::chrono::microseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

class SlowWritableFile : public WritableFileWrapper {
 public:
  SlowWritableFile(std::unique_ptr<WritableFile> file, std::chrono::microseconds flush,
                   bool file_server)
      : WritableFileWrapper(std::move(file)), flush_(flush), file_server_(file_server) {}

  // StartWriteBack only asks for the writing to begin: no round trip is
  // waited for.
  Status Sync() override {
    Wait(flush_);
    return WritableFileWrapper::Sync();
  }
  Status SyncData() override {
    Wait(flush_);
    return WritableFileWrapper::SyncData();
  }
  // Answers from the setting, not from the wrapped file, so a run can keep the delays while its
  // files deny being on a file server, as bench_run --one-at-a-time --share does.
  bool OnFileServer() override { return file_server_; }

 private:
  std::chrono::microseconds flush_;
  bool file_server_;
};

// A file that remembers its path, for a flush of its whole file system.
class PathWritableFile : public WritableFileWrapper {
 public:
  // The path is the one given at creation and does not follow a later rename.
  PathWritableFile(std::unique_ptr<WritableFile> file, std::string path)
      : WritableFileWrapper(std::move(file)), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Flushes every file of the file system that holds `path`.
Status SyncFileSystemOf(const std::string& path, WritableFile* fallback) {
#ifdef __linux__
  (void)fallback;
  // syncfs needs a descriptor on the file system, and a read-only one is enough. The file is
  // opened again by name, so it must still stand under the path it was created with: flush before
  // renaming.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::IoError(path, "syncfs のために開けませんでした");
  int r = ::syncfs(fd);
  ::close(fd);
  if (r != 0) return Status::IoError(path, "syncfs に失敗しました");
  return Status::Ok();
#else
  (void)path;
  return fallback->Sync();
#endif
}

}  // namespace

// --- SimulatedShare ---

std::unique_ptr<WritableFile> SimulatedShare::Wrap(std::unique_ptr<WritableFile> file) {
  return std::make_unique<SlowWritableFile>(std::move(file), delays_.flush, delays_.file_server);
}

Status SimulatedShare::GetFileSize(const std::string& path, uint64_t* size) {
  Wait(delays_.stat);
  return FileSystemWrapper::GetFileSize(path, size);
}

Status SimulatedShare::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  Wait(delays_.list);
  return FileSystemWrapper::ListDirectory(dir, entries);
}

Status SimulatedShare::ListDirectoryForWalk(const std::string& dir,
                                            std::span<const std::string_view> sized,
                                            std::vector<DirEntry>* entries) {
  // One listing delay for the whole folder, however many names are in sized. The call goes
  // straight to the target.
  Wait(delays_.list);
  return target()->ListDirectoryForWalk(dir, sized, entries);
}

Status SimulatedShare::OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  // Only the opening waits; the file is handed back unwrapped, so reads from it gain no delay
  // here.
  Wait(delays_.open);
  return FileSystemWrapper::OpenForRead(path, file);
}

Status SimulatedShare::OpenForReadNoFollow(const std::string& path,
                                           std::unique_ptr<ReadableFile>* file) {
  Wait(delays_.open);
  return FileSystemWrapper::OpenForReadNoFollow(path, file);
}

Status SimulatedShare::CreateWritable(const std::string& path,
                                      std::unique_ptr<WritableFile>* file) {
  Wait(delays_.open);
  // Opened into a local first, so that *file is set only on success and always to the wrapped
  // file, whose flushes wait.
  std::unique_ptr<WritableFile> inner;
  Status s = FileSystemWrapper::CreateWritable(path, &inner);
  if (s.ok()) *file = Wrap(std::move(inner));
  return s;
}

Status SimulatedShare::CreateNewWritable(const std::string& path,
                                         std::unique_ptr<WritableFile>* file) {
  Wait(delays_.open);
  std::unique_ptr<WritableFile> inner;
  Status s = FileSystemWrapper::CreateNewWritable(path, &inner);
  if (s.ok()) *file = Wrap(std::move(inner));
  return s;
}

Status SimulatedShare::OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) {
  Wait(delays_.open);
  std::unique_ptr<WritableFile> inner;
  Status s = FileSystemWrapper::OpenForAppend(path, &inner);
  if (s.ok()) *file = Wrap(std::move(inner));
  return s;
}

Status SimulatedShare::RenameFile(const std::string& from, const std::string& to) {
  Wait(delays_.rename);
  return FileSystemWrapper::RenameFile(from, to);
}

Status SimulatedShare::RemoveFile(const std::string& path) {
  // Removing a file and making a folder are charged the same delay as a rename.
  Wait(delays_.rename);
  return FileSystemWrapper::RemoveFile(path);
}

Status SimulatedShare::MakeDirectory(const std::string& path) {
  Wait(delays_.rename);
  return FileSystemWrapper::MakeDirectory(path);
}

Status SimulatedShare::GetFileInfo(const std::string& path, FileInfo* info) {
  Wait(delays_.stat);
  return FileSystemWrapper::GetFileInfo(path, info);
}

Status SimulatedShare::SyncDirectory(const std::string& dir) {
  Wait(delays_.flush);
  return FileSystemWrapper::SyncDirectory(dir);
}

Status SimulatedShare::ResolveName(const std::string& path, std::string* actual) {
  // Names the base class's version, passing over the wrapper's, so calls it makes through this
  // object would wait like others.
  return FileSystem::ResolveName(path, actual);
}

// --- FlushGrouping ---

Status FlushGrouping::CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) {
  std::unique_ptr<WritableFile> inner;
  Status s = FileSystemWrapper::CreateWritable(path, &inner);
  if (s.ok()) *file = std::make_unique<PathWritableFile>(std::move(inner), path);
  return s;
}

Status FlushGrouping::CreateNewWritable(const std::string& path,
                                        std::unique_ptr<WritableFile>* file) {
  std::unique_ptr<WritableFile> inner;
  Status s = FileSystemWrapper::CreateNewWritable(path, &inner);
  if (s.ok()) *file = std::make_unique<PathWritableFile>(std::move(inner), path);
  return s;
}

// A failure does not stop the flushing of the remaining files; the first one noted is returned. An
// empty group gives the initial status.
Status FlushGrouping::SyncAll(std::span<WritableFile* const> files) {
  Status first;
  auto note = [&first](Status s) {
    if (!s.ok() && first.ok()) first = std::move(s);
  };
  switch (mode_) {
    case FlushMode::kEach:
      for (WritableFile* f : files) note(f->Sync());
      break;
    case FlushMode::kParallel: {
      // One slot per file, sized before the threads start, lets each thread store its result
      // without a lock.
      std::vector<Status> results(files.size());
      std::vector<std::thread> threads;
      threads.reserve(files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        threads.emplace_back([&results, &files, i] { results[i] = files[i]->Sync(); });
      }
      // All threads must be joined before the results are read and the locals they refer to go
      // away. Errors are then noted in file order, so if files 1 and 3 fail, file 1's is returned
      // even if file 3 failed sooner.
      for (std::thread& t : threads) t.join();
      for (Status& s : results) note(std::move(s));
      break;
    }
    case FlushMode::kWholeFileSystem:
      // Write-back is started on every file first, so the writes can proceed together before the
      // single flush waits for them.
      for (WritableFile* f : files) note(f->StartWriteBack());
      if (!files.empty()) {
        // The first file stands for the group, which therefore has to lie on one file system.
        auto* first_file = dynamic_cast<PathWritableFile*>(files.front());
        if (first_file != nullptr) {
          note(SyncFileSystemOf(first_file->path(), first_file->target()));
        } else {
          // Not made here, so its place is unknown: flush each instead.
          for (WritableFile* f : files) note(f->Sync());
        }
      }
      break;
  }
  return first;
}

bool ParseFlushMode(std::string_view text, FlushMode* mode) {
  if (text == "each") {
    *mode = FlushMode::kEach;
  } else if (text == "parallel") {
    *mode = FlushMode::kParallel;
  } else if (text == "syncfs") {
    *mode = FlushMode::kWholeFileSystem;
  } else {
    // An unknown word leaves *mode as it was.
    return false;
  }
  return true;
}

}  // namespace ver4::bench
