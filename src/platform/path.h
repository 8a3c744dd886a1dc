// Native paths in UTF-8: "/" separated on POSIX, "\" (or "/") on Windows.
//
// A folder text is what SplitPath leaves of a path before its last
// separator. The root's separator is not kept, so the empty folder text
// means the root: "/c" splits into "" and "c", and JoinPath("", "c") gives
// "/c" back. A path with no separator at all has no folder part and names
// an entry of the working directory.
#pragma once

#include <string>
#include <string_view>

namespace ver4 {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a path separator ("\\" or "/" on Windows, "/" elsewhere).
bool IsPathSeparator(char c);

// True for either separator of a Windows path, "\\" or "/", on any
// platform: for texts that are Windows paths wherever they are read (the
// drive names a window lists, say).
bool IsWindowsPathSeparator(char c);

// True when `path` ends in a separator: "/", "C:\\" and "a/" do, "" does not.
bool EndsWithSeparator(std::string_view path);

// `path` without the separators at its end: "a/b//" gives "a/b". The root
// "/" gives "", the folder text of the root (FolderPath gives "/" back).
// `is_separator` says what a separator is (IsPathSeparator unless told).
std::string_view TrimTrailingSeparators(std::string_view path,
                                        bool (*is_separator)(char) = IsPathSeparator);

// dir + separator + name (dir may be "" for the root, giving "/name").
std::string JoinPath(std::string_view dir, std::string_view name);

// Splits a path at its last separator: "a/b/c" gives "a/b" and "c"; "c"
// gives "" and "c" (and on POSIX "/c" gives "" and "c").
void SplitPath(std::string_view path, std::string* dir, std::string* name);
// SplitPath as views into `path`, for a caller that only compares or
// copies the parts: the file systems' checks split every path they are
// given, and copying both parts was a good part of their cost.
struct PathParts {
  std::string_view dir;
  std::string_view name;
};
PathParts SplitPathView(std::string_view path);

// The folder text `dir` as the file system takes it: "" is the root ("/");
// on Windows a bare drive "C:" is that drive's root "C:\" (alone it would
// name the drive's current directory).
std::string FolderPath(std::string_view dir);

// The folder that holds `path`, as the file system takes it: "a/b" for
// "a/b/c", the root for "/c", and "." (the working directory) for "c".
std::string ParentFolder(std::string_view path);

// The path of `name` in the folder that holds `path`: "a/b/d" for "a/b/c"
// and "d"; a path without a folder part gives `name` alone.
std::string SiblingPath(std::string_view path, std::string_view name);

// A data set's folder as the user reads it: the root is shown as "/"; a
// drive root stays as the scan named it ("C:").
std::string DisplayPath(std::string_view dir);

}  // namespace ver4
