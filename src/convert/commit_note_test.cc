#include "convert/commit_note.h"

#include <gtest/gtest.h>

#include <string>

namespace ver4 {
namespace {

CommitNote Sample() {
  CommitNote note;
  note.marker_size = 4321;
  note.marker_has_identity = true;
  note.marker_device = 2049;
  note.marker_file_id = 18446744073709551615ull;
  // Names may hold any byte but a separator: blanks, line ends, Shift-JIS.
  note.files = {{"titl01.txt", 17, 1700000000123456789},
                {"a b\nc", 0, -5},
                {std::string("\x95\xCA\x82\xCC.txt"), 3, 0}};
  return note;
}

TEST(CommitNoteTest, ReadsBackWhatWasWritten) {
  const CommitNote note = Sample();
  CommitNote back;
  ASSERT_TRUE(DecodeCommitNote(EncodeCommitNote(note), &back));
  EXPECT_EQ(back.marker_size, note.marker_size);
  EXPECT_TRUE(back.marker_has_identity);
  EXPECT_EQ(back.marker_device, note.marker_device);
  EXPECT_EQ(back.marker_file_id, note.marker_file_id);
  ASSERT_EQ(back.files.size(), note.files.size());
  for (size_t i = 0; i < note.files.size(); ++i) {
    EXPECT_EQ(back.files[i].name, note.files[i].name);
    EXPECT_EQ(back.files[i].size, note.files[i].size);
    EXPECT_EQ(back.files[i].mtime_ns, note.files[i].mtime_ns);
  }
}

// A write that a crash cut off at any byte, or any byte changed, is no note.
TEST(CommitNoteTest, TornOrChangedNoteDoesNotRead) {
  const std::string text = EncodeCommitNote(Sample());
  CommitNote back;
  for (size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(DecodeCommitNote(text.substr(0, cut), &back)) << "cut at " << cut;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] ^= 1;
    EXPECT_FALSE(DecodeCommitNote(changed, &back)) << "byte " << i;
  }
  EXPECT_FALSE(DecodeCommitNote(text + "file 1 1 61\n", &back)) << "bytes after the end";
  std::string other_version = text;
  other_version.replace(0, 22, "ver4conv commit note 2");
  EXPECT_FALSE(DecodeCommitNote(other_version, &back));
}

// A note names files of its own directory only: whatever it says, nothing
// outside that directory can be deleted through it.
TEST(CommitNoteTest, NamesThatLeaveTheDirectoryDoNotRead) {
  for (const char* name : {"", ".", "..", "../X5.hed", "a/b", "a\\b", "/etc/passwd"}) {
    CommitNote note;
    note.marker_size = 1;
    note.files = {{name, 1, 1}};
    CommitNote back;
    EXPECT_FALSE(DecodeCommitNote(EncodeCommitNote(note), &back)) << name;
  }
  CommitNote nul;
  nul.files = {{std::string("a\0b", 3), 1, 1}};
  CommitNote back;
  EXPECT_FALSE(DecodeCommitNote(EncodeCommitNote(nul), &back));
}

}  // namespace
}  // namespace ver4
