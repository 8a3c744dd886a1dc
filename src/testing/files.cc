/*
 * Turns text into lines and back, lists a folder and makes links, so that a test can compare whole
 * results in one expectation. Names asks the project's own file system, while MakeLink goes to
 * std::filesystem directly.
 */
#include "testing/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "testing/scratch.h"

namespace ver4::test {

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    // With no CR LF at the end this steps past the size, which ends the loop: for "a\r\nb" at goes
    // 0, 3, 6 and the size is 4.
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<DirEntry> entries;
  Status s = RealFileSystem()->ListDirectory(dir, &entries);
  if (!s.ok()) return {"<" + s.ToString() + ">"};
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeLink(const std::string& target, const std::string& link, std::string* why) {
  std::error_code ec;
  // A target that does not exist takes the file-link branch. The create call clears ec when it
  // succeeds, so an error from this query does not reach the result.
  if (std::filesystem::is_directory(FsPath(target), ec)) {
    std::filesystem::create_directory_symlink(FsPath(target), FsPath(link), ec);
  } else {
    std::filesystem::create_symlink(FsPath(target), FsPath(link), ec);
  }
  if (ec && why != nullptr) *why = ec.message();
  return !ec;
}

}  // namespace ver4::test
