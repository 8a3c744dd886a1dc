#include "records/line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "testing/scratch.h"

namespace ver4 {
namespace {

// Small items are gathered, a large one goes to the file as it is; either
// way the bytes come out in the order they were put.
TEST(LineWriterTest, LargeItemsKeepTheirPlace) {
  test::ScratchDir dir;
  std::unique_ptr<PendingFile> file;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("out.txt"), &file).ok());
  const std::string large(200 * 1024, 'x');
  LineWriter w(file.get());
  w.Put("a,").Put(large).Put(",b").EndLine();
  EXPECT_LT(w.buffered(), large.size()) << "the large item was copied into the buffer";
  w.Put(large).EndLine();
  ASSERT_TRUE(w.Flush().ok());
  ASSERT_TRUE(file->Finish().ok());
  ASSERT_TRUE(file->MoveIntoPlace().ok());
  EXPECT_EQ(dir.Read("out.txt"), "a," + large + ",b\r\n" + large + "\r\n");
}

// The buffer takes the memory of what is written: a few lines take a little,
// and no amount of small items makes it pass its limit.
TEST(LineWriterTest, BufferGrowsWithWhatIsWrittenUpToItsLimit) {
  test::ScratchDir dir;
  std::unique_ptr<PendingFile> file;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("out.txt"), &file).ok());
  LineWriter w(file.get());
  w.Line("  1,   1.00,001,002,5000");
  EXPECT_LT(w.buffer_capacity(), 1024u);
  std::string want = "  1,   1.00,001,002,5000\r\n";
  size_t largest = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string item = std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'y');
    w.Put(item).EndLine();
    want += item + "\r\n";
    largest = std::max(largest, w.buffer_capacity());
  }
  EXPECT_LE(largest, LineWriter::kBufferSize);
  ASSERT_TRUE(w.Flush().ok());
  ASSERT_TRUE(file->Finish().ok());
  ASSERT_TRUE(file->MoveIntoPlace().ok());
  EXPECT_EQ(dir.Read("out.txt"), want);
}

// The buffer is made by the first item and given back by a flush, so an
// output that stays empty takes none and a flushed one holds none until
// its commit; what is written after a flush still follows what came before.
TEST(LineWriterTest, BufferIsMadeByTheFirstItemAndGivenBackByAFlush) {
  test::ScratchDir dir;
  std::unique_ptr<PendingFile> file;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("out.txt"), &file).ok());
  LineWriter w(file.get());
  EXPECT_EQ(w.buffer_capacity(), 0u);
  ASSERT_TRUE(w.Flush().ok());
  w.Put("").Put("");  // empty items make no buffer either
  EXPECT_EQ(w.buffer_capacity(), 0u);
  w.Line("first");
  EXPECT_GT(w.buffer_capacity(), 0u);
  ASSERT_TRUE(w.Flush().ok());
  EXPECT_EQ(w.buffer_capacity(), 0u);
  EXPECT_EQ(w.buffered(), 0u);
  w.Line(std::string(3000, 'z'));  // more than the first buffer holds
  ASSERT_TRUE(w.Flush().ok());
  ASSERT_TRUE(file->Finish().ok());
  ASSERT_TRUE(file->MoveIntoPlace().ok());
  EXPECT_EQ(dir.Read("out.txt"), "first\r\n" + std::string(3000, 'z') + "\r\n");
}

}  // namespace
}  // namespace ver4
