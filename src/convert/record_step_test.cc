#include "convert/record_step.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "testing/scratch.h"
#include "testing/step_runner.h"

namespace ver4 {
namespace {

using test::Sj;

TEST(RecordStepTest, LineHeadNumbersAndKeys) {
  struct Case {
    int64_t number;
    std::string field2;
    std::string want;
  };
  const std::vector<Case> cases = {
      {7, "1.5", "  7,    1.5,"},
      {42, "", " 42,       ,"},
      {999, "12345678", "999,2345678,"},
      {1000, "2.00", "000,   2.00,"},  // the number text " 1000" keeps its last three
      {12345, Sj("砂"), "345,      " + Sj("砂") + ","},  // widths count characters
      {0, "x", "  0,      x,"},
      {-5, "x", " -5,      x,"},
      {99, "x", " 99,      x,"},
      {100, "x", "100,      x,"},  // " 100" keeps its last three
      {-99, "x", "-99,      x,"},
      {-100, "x", "100,      x,"},
      {-999'999'999'999'999, "x", "999,      x,"},
      {999'999'999'999'999, "x", "999,      x,"},
      {1'000'000'000'000'000, "x", "+15,      x,"},  // written " 1E+15"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineHead(c.number, c.field2), c.want) << c.number;
    std::string line = "kept";
    AppendLineHead(c.number, c.field2, &line);
    EXPECT_EQ(line, "kept" + c.want) << c.number;
  }
}

// A record that the step cannot get the memory for fails the data set with
// the input and the line where that record begins; nothing is written.
TEST(RecordStepTest, RecordTooLargeToConvertFailsNamingItsLine) {
  const test::StepFn step = [](ConvertContext&, DataSet& ds) {
    return RunRecordStep(&ds, "X4.TXT", 2, {"N4.txt"}, [](const RecordReader& in, auto out) {
      if (in.Field(1) == "3") throw std::bad_alloc();
      out[0]->Put(in.Field(2)).EndLine();
    });
  };
  const std::string input = "1,\"a\r\nz\"\r\n2,b\r\n3,c\r\n4,d\r\n";
  const test::StepResult r = test::RunStep(step, {{"X4.TXT", input}});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.file().substr(r.status.file().size() - 6), "X4.TXT");
  EXPECT_EQ(r.status.reason().substr(0, 8), "4 行目") << r.status.reason();
  EXPECT_EQ(r.files, (test::Files{{"X4.TXT", input}}));
}

// The run's reader serves one step after another. A step that fails
// leaves no input open in it, and the next step's records show nothing of
// the last one's: a field its input cuts off is empty, not the field of
// another file.
TEST(RecordStepTest, KeptReaderClosesItsInputAndCarriesNothingOver) {
  ConvertContext ctx(RealFileSystem());
  const test::StepFn failing = [](ConvertContext& c, DataSet& ds) {
    return RunRecordStep(&ds, &c.reader, "X4.TXT", 2, {"N4.txt"}, [](const RecordReader& in, auto) {
      if (in.Field(1) == "2") throw std::bad_alloc();
    });
  };
  const test::StepResult r = test::RunStep(failing, {{"X4.TXT", "1,a\r\n2,b\r\n3,c\r\n"}}, &ctx);
  ASSERT_FALSE(r.status.ok());
  EXPECT_FALSE(ctx.reader.ReadRecord(2)) << "the failed step's input is still open";

  const test::StepFn two_steps = [](ConvertContext& c, DataSet& ds) {
    Status s =
        RunRecordStep(&ds, &c.reader, "X4.TXT", 2, {"N4.txt"},
                      [](const RecordReader& in, auto out) { out[0]->Put(in.Field(2)).EndLine(); });
    if (!s.ok()) return s;
    return RunRecordStep(&ds, &c.reader, "X11.TXT", 2, {"N11.txt"},
                         [](const RecordReader& in, auto out) {
                           out[0]->Put(in.Field(1)).Put("|").Put(in.Field(2)).EndLine();
                         });
  };
  const test::StepResult both =
      test::RunStep(two_steps, {{"X4.TXT", "1,a\r\n"}, {"X11.TXT", "zz\r\n"}}, &ctx);
  ASSERT_TRUE(both.status.ok()) << both.status.reason();
  EXPECT_EQ(test::FileText(both.files, "N4.txt"), "a\r\n");
  EXPECT_EQ(test::FileText(both.files, "N11.txt"), "zz|\r\n");
}

}  // namespace
}  // namespace ver4
