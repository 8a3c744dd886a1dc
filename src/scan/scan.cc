#include "scan/scan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/pending_file.h"

namespace ver4 {

namespace {

constexpr std::string_view kMarkerFile = "X1.txt";
constexpr std::string_view kConvertedFile = "N1A.txt";
constexpr std::string_view kSkippedAtRoot = "TYUJYOU";

// An X1.txt with content and no N1A.txt with content: a data set of the
// newer release that has not been converted yet. Or one whose conversion is
// in place but whose commit was stopped before it had deleted the inputs it
// consumed: its note stands beside an N1A.txt with content, and the run
// finishes it.
bool NeedsConverting(const std::vector<DirEntry>& entries) {
  const DirEntry* n1a = FindFileEntry(entries, kConvertedFile);
  const bool converted = n1a != nullptr && n1a->size > 0;
  if (converted) {
    return std::any_of(entries.begin(), entries.end(), [](const DirEntry& e) {
      return e.kind == EntryKind::kFile && e.name == kCommitNoteName;
    });
  }
  const DirEntry* x1 = FindFileEntry(entries, kMarkerFile);
  return x1 != nullptr && x1->size > 0;
}

// A directory as the scan carries it: without a trailing separator, so that
// the POSIX root is "" and a Windows drive root is "C:".
struct PendingDir {
  std::string dir;
  bool is_root = false;
};

}  // namespace

Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanProgress& progress,
                       std::vector<std::string>* DataSetList, std::vector<Warning>* warnings) {
  if (root.empty()) return Status::Invalid("", "検索するフォルダが指定されていません");
  std::string top = root;
  while (!top.empty() && IsPathSeparator(top.back())) top.pop_back();

  // Depth first with an explicit stack, so that the depth of the tree never
  // reaches the depth of the call stack. Children are pushed in reverse
  // order so that they are popped in ascending order.
  std::vector<PendingDir> stack;
  stack.push_back({std::move(top), true});
  std::vector<DirEntry> entries;
  std::vector<std::string> subdirs;
  while (!stack.empty()) {
    PendingDir current = std::move(stack.back());
    stack.pop_back();
    const std::string listing_path = FolderPath(current.dir);
    if (progress) progress(listing_path);

    Status s = fs->ListDirectory(listing_path, &entries);
    if (!s.ok()) {
      if (current.is_root) return s;
      warnings->push_back(
          {listing_path, "フォルダを読み取れないため、スキップしました（" + s.reason() + "）"});
      continue;
    }

    if (NeedsConverting(entries)) DataSetList->push_back(current.dir);

    subdirs.clear();
    for (DirEntry& e : entries) {
      // Links and junctions are never followed: they could lead out of the
      // scanned tree or round in a circle.
      if (e.kind != EntryKind::kDirectory) continue;
      if (current.is_root && EqualsIgnoreAsciiCase(e.name, kSkippedAtRoot)) continue;
      subdirs.push_back(std::move(e.name));
    }
    // Listings come in whatever order the platform gives; sorting fixes the
    // order of the data sets, and so the order of new master codes.
    std::sort(subdirs.begin(), subdirs.end(),
              [](const std::string& a, const std::string& b) { return FoldedNameLess(a, b); });
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) {
      stack.push_back({JoinPath(current.dir, *it), false});
    }
  }
  return Status::Ok();
}

}  // namespace ver4
