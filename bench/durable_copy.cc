// The floors the conversion is measured against (scripts/bench): plain
// programs that walk the drive, read every file of each data set and
// durably write the same output bytes the conversion writes.
//
//   durable_copy [--commit-order] [--no-flush] [--cpu] ORIGINAL CONVERTED TARGET
//
// Without an option each file is written on its own: temporary file, fsync,
// rename. With --commit-order the files of a folder are flushed and moved
// in the order a conversion commits them, and nothing else is done: every
// temporary file written (the outputs, and a note of what is to be
// deleted), their write-back started together and each flushed
// (fdatasync), the outputs and the note moved with N1A.txt last, the folder
// flushed before and after N1A.txt's move, then the consumed inputs
// deleted, the folder flushed once more, and the note removed. So the conversion's time over
// this floor is what its own work costs beyond its durability.
//
// --no-flush leaves out every flush (fsync, fdatasync, the write-back
// started ahead, the folder flushes) and keeps the rest: the walk, the
// reads, the temporary files created, written and moved, the deletions.
// Run on a memory file system with --commit-order, it is the CPU floor: what
// listing, reading and writing the same files costs the kernel and a
// program that does nothing else. --cpu prints the CPU seconds (user and
// system) of the timed part in place of its wall-clock seconds.
//
// ORIGINAL is the generated drive, CONVERTED a copy of it after one
// conversion, TARGET a fresh copy of ORIGINAL that is written to. The output
// bytes (files of CONVERTED that ORIGINAL lacks or holds differently) are
// read into memory first; then the walk over TARGET is timed. Prints the
// seconds of the timed part.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

struct Entry {
  std::string name;
  bool dir;
};

std::vector<Entry> List(const std::string& dir) {
  std::vector<Entry> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The kind comes from the listing, as the conversion takes it: a floor
    // that asked each entry would count calls the program does not make.
    bool dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      dir = S_ISDIR(st.st_mode);
    } else if (!dir && e->d_type != DT_REG) {
      continue;
    }
    out.push_back({e->d_name, dir});
  }
  closedir(d);
  return out;
}

using Outputs = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
using Deletions = std::map<std::string, std::vector<std::string>>;

// Files of converted/rel that original/rel lacks or holds differently, and
// files of original/rel that converted/rel lacks.
void Collect(const std::string& original, const std::string& converted, const std::string& rel,
             Outputs* outputs, Deletions* deletions) {
  for (const Entry& e : List(converted + rel)) {
    std::string sub = rel + "/" + e.name;
    if (e.dir) {
      Collect(original, converted, sub, outputs, deletions);
      continue;
    }
    std::string now, before;
    if (!ReadFile(converted + sub, &now)) continue;
    if (ReadFile(original + sub, &before) && before == now) continue;
    (*outputs)[rel].push_back({e.name, std::move(now)});
  }
  for (const Entry& e : List(original + rel)) {
    struct stat st;
    if (!e.dir && lstat((converted + rel + "/" + e.name).c_str(), &st) != 0) {
      (*deletions)[rel].push_back(e.name);
    }
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w <= 0) return false;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

// How the files are written: in the commit's order or one by one, flushed
// or not.
struct Mode {
  bool commit_order = false;
  bool flush = true;
};

bool SyncDir(const std::string& dir, bool flush) {
  if (!flush) return true;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// One folder's commit, in the conversion's order, without its work.
bool CommitInOrder(const std::string& dir,
                   const std::vector<std::pair<std::string, std::string>>& outputs,
                   const std::vector<std::string>& deleted, bool flush) {
  // What is still to be deleted is written down beside the outputs, and
  // moved and flushed with them, as the commit's note is.
  std::vector<std::pair<std::string, std::string>> files = outputs;
  const std::string note = "~order-commit.note";
  if (!deleted.empty()) {
    std::string text;
    for (const std::string& name : deleted) text += name + " 0 0\n";
    files.push_back({note, text});
  }
  std::vector<int> fds;
  std::vector<std::string> temps;
  bool ok = true;
  for (const auto& [name, bytes] : files) {
    temps.push_back(dir + "/~order-" + name + ".tmp");
    int fd = open(temps.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    fds.push_back(fd);
    ok = ok && WriteAll(fd, bytes);
  }
  if (flush) {
#ifdef __linux__
    for (int fd : fds) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    for (int fd : fds) ok = fdatasync(fd) == 0 && ok;
  }
  for (int fd : fds) ok = close(fd) == 0 && ok;
  if (!ok) return false;
  size_t last = files.size();
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].first == "N1A.txt") {
      last = i;
      continue;
    }
    if (rename(temps[i].c_str(), (dir + "/" + files[i].first).c_str()) != 0) return false;
  }
  if (!SyncDir(dir, flush)) return false;
  if (last < files.size()) {
    if (rename(temps[last].c_str(), (dir + "/N1A.txt").c_str()) != 0) return false;
    if (!SyncDir(dir, flush)) return false;
  }
  if (deleted.empty()) return true;
  for (const std::string& name : deleted) {
    if (unlink((dir + "/" + name).c_str()) != 0) return false;
  }
  if (!SyncDir(dir, flush)) return false;
  return unlink((dir + "/" + note).c_str()) == 0;
}

bool WriteDurably(const std::string& dir, const std::string& name, const std::string& bytes,
                  bool flush) {
  std::string temp = dir + "/~copy-" + name + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w <= 0) {
      close(fd);
      return false;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if ((flush && fsync(fd) != 0) || close(fd) != 0) return false;
  return rename(temp.c_str(), (dir + "/" + name).c_str()) == 0;
}

size_t files_read = 0, files_written = 0;

bool Walk(const std::string& target, const std::string& rel, const Outputs& outputs,
          const Deletions& deletions, const Mode& mode) {
  std::vector<Entry> entries = List(target + rel);
  auto it = outputs.find(rel);
  if (it != outputs.end()) {
    std::string bytes;
    for (const Entry& e : entries) {
      if (!e.dir && ReadFile(target + rel + "/" + e.name, &bytes)) ++files_read;
    }
    if (mode.commit_order) {
      static const std::vector<std::string> kNone;
      auto d = deletions.find(rel);
      if (!CommitInOrder(target + rel, it->second, d != deletions.end() ? d->second : kNone,
                         mode.flush)) {
        return false;
      }
      files_written += it->second.size();
    } else {
      for (const auto& [name, out] : it->second) {
        if (!WriteDurably(target + rel, name, out, mode.flush)) return false;
        ++files_written;
      }
    }
  }
  for (const Entry& e : entries) {
    if (e.dir && !Walk(target, rel + "/" + e.name, outputs, deletions, mode)) return false;
  }
  return true;
}

// User and system CPU seconds of this process so far.
double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode;
  bool cpu = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--commit-order") == 0) {
      mode.commit_order = true;
    } else if (std::strcmp(argv[arg], "--no-flush") == 0) {
      mode.flush = false;
    } else if (std::strcmp(argv[arg], "--cpu") == 0) {
      cpu = true;
    } else {
      break;
    }
  }
  if (argc - arg != 3) {
    std::fprintf(stderr,
                 "usage: durable_copy [--commit-order] [--no-flush] [--cpu] ORIGINAL CONVERTED "
                 "TARGET\n");
    return 2;
  }
  char** paths = argv + arg;
  Outputs outputs;
  Deletions deletions;
  Collect(paths[0], paths[1], "", &outputs, &deletions);
  auto start = std::chrono::steady_clock::now();
  double cpu_start = CpuSeconds();
  if (!Walk(paths[2], "", outputs, deletions, mode)) {
    std::perror("durable_copy");
    return 1;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu) s = CpuSeconds() - cpu_start;
  std::fprintf(stderr, "read %zu files, wrote %zu files\n", files_read, files_written);
  std::printf("%.3f\n", s);
  return 0;
}
