#include "scan/data_set_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ver4 {
namespace {

// Every path comes back as it went in, whatever it shares with the one
// before it: across the entries kept whole, for lengths past one byte of
// length, and for the POSIX root's "".
TEST(DataSetListTest, GivesBackEveryPathAsAdded) {
  std::vector<std::string> paths = {
      "", "/d", "/d/a", "/d/a/b", "/d/ab", "/e", std::string(300, 'x')};
  for (int i = 0; i < 40; ++i)
    paths.push_back("/drive/site" + std::to_string(i / 7) + "/B-" + std::to_string(i));
  paths.push_back(std::string(200, 'x') + "/y");
  paths.push_back("/drive");
  DataSetList list;
  for (const std::string& p : paths) list.Add(p);
  ASSERT_EQ(list.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(list[i], paths[i]) << i;
}

}  // namespace
}  // namespace ver4
