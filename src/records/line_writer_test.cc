#include "records/line_writer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ver4
