// Helpers for tests that look at files: lines, folder listings, links.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ver4::test {

// Joins lines with CR LF after each: Lines({"a", "b"}) is "a\r\nb\r\n".
std::string Lines(const std::vector<std::string>& lines);

// Splits text at CR LF: SplitLines("a\r\nb\r\n") is {"a", "b"}. Text after
// the last CR LF is a last line of its own, so Lines(SplitLines(t)) == t
// exactly when t ends with CR LF (or is empty).
std::vector<std::string> SplitLines(std::string_view text);

// The names in the native folder `dir`, sorted by their bytes, as the real
// file system lists them (links are entries like any other); a single
// "<error>" when the folder cannot be listed.
std::vector<std::string> Names(const std::string& dir);

// Makes a symbolic link at `link` to `target` (a folder link when target is
// a folder). False, with the reason in *why when given, where the platform
// or the user cannot make links.
bool MakeLink(const std::string& target, const std::string& link, std::string* why = nullptr);

}  // namespace ver4::test
