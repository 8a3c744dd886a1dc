/*
 * Gives each test its own directory and the means to fill and inspect it. Names are UTF-8 with "/"
 * between folders; Path turns them into native text and FsPath into a std::filesystem path, and
 * the reading, writing and checking methods build on these two. The constructor makes the
 * directory and the destructor removes it, so what a test leaves behind goes with the object.
 */
#include "testing/scratch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/pending_file.h"
#include "platform/text_codec.h"

namespace ver4::test {

std::string Sj(std::string_view utf8) {
  std::string out;
  // Throws so that a mistyped literal stops the test instead of giving it wrong bytes.
  if (!EncodeCp932(utf8, &out)) throw std::runtime_error("not representable in CP932");
  return out;
}

std::filesystem::path FsPath(std::string_view utf8) {
  // A char8_t string is read as UTF-8 on each platform, whereas Windows would read a plain char
  // string in its own code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

ScratchDir::ScratchDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path p = base / ("ver4test-" + std::to_string(rd()));
    std::error_code ec;
    // False when the name is already taken, so a directory is accepted only if this call made it;
    // otherwise another random name is tried.
    if (std::filesystem::create_directory(p, ec)) {
      std::u8string u8 = p.u8string();
      path_.assign(u8.begin(), u8.end());
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The form with ec does not throw, as a destructor must not; a failed removal is ignored.
  std::filesystem::remove_all(FsPath(path_), ec);
}

std::string ScratchDir::Path(std::string_view name) const {
  std::string p = path_ + kPathSeparator;
  for (char c : name) p += c == '/' ? kPathSeparator : c;
  return p;
}

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::filesystem::path p = FsPath(Path(name));
  // Throws when the folders cannot be made.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream f(FsPath(Path(name)), std::ios::binary);
  if (!f) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(std::string_view name) const {
  std::error_code ec;
  return std::filesystem::exists(FsPath(Path(name)), ec);
}

std::vector<std::string> ScratchDir::TempFiles() const {
  std::vector<std::string> found;
  std::error_code ec;
  const std::filesystem::path root = FsPath(path_);
  // skip_permission_denied: an unreadable folder of a test holds nothing of ours.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::u8string u8 = it->path().filename().u8string();
    std::string name(u8.begin(), u8.end());
    // The size test leaves out a file named just ".TMP"; "a.tmp" and "A.TMP" both count.
    bool upper_tmp = name.size() > 4 && EqualsIgnoreAsciiCase(name.substr(name.size() - 4), ".TMP");
    if (!IsTempName(name) && !upper_tmp) continue;
    std::u8string rel = it->path().lexically_relative(root).generic_u8string();
    found.emplace_back(rel.begin(), rel.end());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool ScratchDir::ExistsExactly(std::string_view name) const {
  const std::filesystem::path p = FsPath(Path(name));
  // A folder that cannot be listed gives an empty loop, and so false.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
    if (e.path().filename() == p.filename()) return true;
  }
  return false;
}

bool ScratchDir::IgnoresLetterCase() const {
  const std::string probe = Path("~letter-case-probe");
  { std::ofstream f(FsPath(probe), std::ios::binary); }
  // The block above has closed the probe file, which matters on Windows, where an open file
  // usually cannot be removed.
  std::error_code ec;
  // Only the lower-case name was created, so finding the upper-case one means that the two are one
  // name here.
  bool ignores = std::filesystem::exists(FsPath(Path("~LETTER-CASE-PROBE")), ec);
  std::filesystem::remove(FsPath(probe), ec);
  return ignores;
}

}  // namespace ver4::test
