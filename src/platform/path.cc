/*
 * Works on path texts alone and never asks the file system. SplitPathView finds the last
 * separator, and the parent and sibling functions start from its folder part. That part is empty
 * both for an entry of the root and for a bare name, so they test HasFolderPart first to tell the
 * two apart.
 */
#include "platform/path.h"

#include <algorithm>

namespace ver4 {

namespace {

bool HasFolderPart(std::string_view path) {
  return std::any_of(path.begin(), path.end(), IsPathSeparator);
}

}  // namespace

bool IsPathSeparator(char c) {
#ifdef _WIN32
  // Windows accepts both; names never contain either.
  return c == '\\' || c == '/';
#else
  return c == kPathSeparator;
#endif
}

bool IsWindowsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && IsPathSeparator(path.back());
}

std::string_view TrimTrailingSeparators(std::string_view path, bool (*is_separator)(char)) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // An empty `dir` gets its separator here too, which makes the path start at the root.
  if (!EndsWithSeparator(out)) out += kPathSeparator;
  out.append(name);
  return out;
}

PathParts SplitPathView(std::string_view path) {
  // Counts down to where the name starts: for "a/b/c" it stops at 4, so the folder is the first 3
  // characters.
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  if (i == 0) return {std::string_view(), path};
  // i - 1 is the last separator; the root's is not kept.
  return {path.substr(0, i - 1), path.substr(i)};
}

void SplitPath(std::string_view path, std::string* dir, std::string* name) {
  // `path` must not view *dir: the first assign would overwrite the text parts.name still points
  // into.
  const PathParts parts = SplitPathView(path);
  dir->assign(parts.dir);
  name->assign(parts.name);
}

std::string FolderPath(std::string_view dir) {
  if (dir.empty()) return std::string(1, kPathSeparator);
  std::string out(dir);
#ifdef _WIN32
  if (out.back() == ':') out += kPathSeparator;
#endif
  return out;
}

std::string ParentFolder(std::string_view path) {
  if (!HasFolderPart(path)) return ".";
  return FolderPath(SplitPathView(path).dir);
}

std::string SiblingPath(std::string_view path, std::string_view name) {
  if (!HasFolderPart(path)) return std::string(name);
  return JoinPath(SplitPathView(path).dir, name);
}

std::string DisplayPath(std::string_view dir) {
  return dir.empty() ? std::string(1, kPathSeparator) : std::string(dir);
}

}  // namespace ver4
