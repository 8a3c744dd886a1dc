// The floor the conversion is measured against (scripts/bench): a plain
// program that walks the drive, reads every file of each data set and
// durably writes the same output bytes the conversion writes, one file at a
// time (temporary file, fsync, rename).
//
//   durable_copy ORIGINAL CONVERTED TARGET
//
// ORIGINAL is the generated drive, CONVERTED a copy of it after one
// conversion, TARGET a fresh copy of ORIGINAL that is written to. The output
// bytes (files of CONVERTED that ORIGINAL lacks or holds differently) are
// read into memory first; then the walk over TARGET is timed. Prints the
// seconds of the timed part.
#include <dirent.h>
#include <fcntl.h>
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
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) out.push_back({e->d_name, S_ISDIR(st.st_mode)});
  }
  closedir(d);
  return out;
}

using Outputs = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// Files of converted/rel that original/rel lacks or holds differently.
void Collect(const std::string& original, const std::string& converted, const std::string& rel,
             Outputs* outputs) {
  for (const Entry& e : List(converted + rel)) {
    std::string sub = rel + "/" + e.name;
    if (e.dir) {
      Collect(original, converted, sub, outputs);
      continue;
    }
    std::string now, before;
    if (!ReadFile(converted + sub, &now)) continue;
    if (ReadFile(original + sub, &before) && before == now) continue;
    (*outputs)[rel].push_back({e.name, std::move(now)});
  }
}

bool WriteDurably(const std::string& dir, const std::string& name, const std::string& bytes) {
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
  if (fsync(fd) != 0 || close(fd) != 0) return false;
  return rename(temp.c_str(), (dir + "/" + name).c_str()) == 0;
}

size_t files_read = 0, files_written = 0;

bool Walk(const std::string& target, const std::string& rel, const Outputs& outputs) {
  std::vector<Entry> entries = List(target + rel);
  auto it = outputs.find(rel);
  if (it != outputs.end()) {
    std::string bytes;
    for (const Entry& e : entries) {
      if (!e.dir && ReadFile(target + rel + "/" + e.name, &bytes)) ++files_read;
    }
    for (const auto& [name, out] : it->second) {
      if (!WriteDurably(target + rel, name, out)) return false;
      ++files_written;
    }
  }
  for (const Entry& e : entries) {
    if (e.dir && !Walk(target, rel + "/" + e.name, outputs)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: durable_copy ORIGINAL CONVERTED TARGET\n");
    return 2;
  }
  Outputs outputs;
  Collect(argv[1], argv[2], "", &outputs);
  auto start = std::chrono::steady_clock::now();
  if (!Walk(argv[3], "", outputs)) {
    std::perror("durable_copy");
    return 1;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "read %zu files, wrote %zu files\n", files_read, files_written);
  std::printf("%.3f\n", s);
  return 0;
}
