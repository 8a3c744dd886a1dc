#include "testing/program.h"

#include <regex>
#include <string>

namespace ver4::test {

std::string WithoutElapsedTime(std::string_view out) {
  // The run's id goes with it: it, too, is new at every run.
  static const std::regex elapsed(
      "(、実行 ID [0-9]{8}-[0-9]{6}-[0-9a-f]{4})?"
      "、([0-9]+\\.[0-9] 秒|[0-9]+ 分 [0-9]+ 秒|[0-9]+ 時間 [0-9]+ 分)(\r?\n|$)");
  return std::regex_replace(std::string(out), elapsed, "$3");
}

std::string RunResult(std::string_view out, std::string_view mark) {
  std::string_view line = out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const size_t start = line.rfind('\n');
  if (start != std::string_view::npos) line.remove_prefix(start + 1);
  return std::string(line.substr(0, line.find(mark)));
}

}  // namespace ver4::test
