/*
 * Builds a commit note from what is on disk: the size and identity of N1A.txt, then the size and
 * modification time of each named file, in the order given.
 */
#include "testing/commit_notes.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace ver4::test {

CommitNote NoteFor(const ScratchDir& dir, const std::vector<std::string>& names) {
  CommitNote note;
  FileInfo marker;
  EXPECT_TRUE(RealFileSystem()->GetFileInfo(dir.Path("N1A.txt"), &marker).ok());
  note.marker_size = marker.size;
  note.marker_has_identity = marker.has_identity;
  note.marker_device = marker.device;
  note.marker_file_id = marker.file_id;
  for (const std::string& name : names) {
    FileInfo info;
    // A failed expectation does not end the loop, so a missing file still gets an entry.
    EXPECT_TRUE(RealFileSystem()->GetFileInfo(dir.Path(name), &info).ok()) << name;
    note.files.push_back({name, info.size, info.mtime_ns});
  }
  return note;
}

}  // namespace ver4::test
