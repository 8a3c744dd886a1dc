// Helpers for tests: Shift-JIS fixtures written as readable UTF-8 literals,
// and a scratch directory per test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ver4::test {

// The Shift-JIS (code page 932) bytes of a UTF-8 literal: Sj("砂と粘土").
std::string Sj(std::string_view utf8);

// The std::filesystem path of a native (UTF-8) path text, on every platform.
std::filesystem::path FsPath(std::string_view utf8);

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + separator + name, where "/" in name stands for the separator
  std::string Path(std::string_view name) const;
  // Writes bytes to path()/name, creating parent directories.
  void Write(std::string_view name, std::string_view bytes) const;
  // The bytes of path()/name; "<missing>" when the file does not exist.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Temporary files anywhere below path(), whatever their kind (links are
  // not followed): names made by PendingFile, and "*.TMP" in any letter
  // case. Paths relative to path(), "/" separated, sorted.
  std::vector<std::string> TempFiles() const;
  // True when the directory of path()/name lists an entry of exactly that
  // name, letter case included (Exists ignores it where the file system does).
  bool ExistsExactly(std::string_view name) const;
  // True when this directory's file system takes names that differ only in
  // letter case for one name (Windows, and Wine on any file system).
  bool IgnoresLetterCase() const;

 private:
  std::string path_;
};

}  // namespace ver4::test
