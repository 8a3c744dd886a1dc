// One whole data set over an in-memory file system: the input is the data
// set's files, X1.TXT|||titl01.txt|||... in the order of kInputs. Whatever
// they hold, the run ends, leaves no temporary file and no commit note, and
// a data set that fails keeps every input as it was, the empty ones too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/converter.h"
#include "fuzz_input.h"
#include "platform/pending_file.h"
#include "testing/memory_file_system.h"

namespace {

constexpr const char* kInputs[] = {
    "X1.TXT",   "titl01.txt", "titl02.txt", "titl03.txt", "CNT.TXT", "X4.TXT", "X11.TXT",
    "X3.TXT",   "X12.TXT",    "X120.TXT",   "X5.TXT",     "X5.hed",  "X5.hd2", "R30.TXT",
    "R35.TXT",  "R41.TXT",    "X14.TXT",    "R72.TXT",    "R13.TXT", "X6.TXT", "X7.TXT",
    "L200.TXT", "L201.TXT",   "K100.TXT",   "L202.TXT",
};

std::string Line(const char* code, const char* name) {
  std::string n = std::string(name) + std::string(20, ' ');
  return std::string(code) + "," + n.substr(0, 20) + ",    ,    ,    ,    \r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ver4;
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size);
  test::MemoryFileSystem fs;
  fs.Put("/settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
  fs.Put("/settings/Vuzure.ini", "[VUZURE]\r\n/old/\r\n");
  fs.Put("/old/MAJIRI.TXT", Line(" 001", "\x97\xe2\x8d\xac\x82\xb6\x82\xe8"));  // 礫混じり
  fs.Put("/old/SHITU.TXT", Line(" 001", "\x8d\xbb\x8e\xbf"));                   // 砂質
  fs.Put("/old/KISHITU.TXT", Line("5001", "\x94\x53\x93\x79"));                 // 粘土
  fs.Put("/old/KONNYU.TXT", Line("0001", "\x8a\x4c\x8a\x6b"));                  // 貝殻
  fs.Put("/old/L9.txt", "1,A\r\n2,B\r\n");
  fs.Put("/old/L22.txt", "1,A\r\n3,C\r\n");
  std::map<std::string, std::string> inputs;
  for (size_t i = 0; i < parts.size() && i < std::size(kInputs); ++i) {
    const std::string path = std::string("/drive/D/") + kInputs[i];
    inputs[path] = std::string(parts[i]);
    fs.Put(path, std::string(parts[i]));
  }

  Converter converter(&fs, "/settings");
  if (!converter.StartUp()) std::abort();
  bool failed = false;
  RunCallbacks callbacks;
  callbacks.result = [&](const DataSetResult& r) { failed = failed || !r.converted; };
  RunReport report = converter.Run("/drive", callbacks);
  if (!report.error.ok()) std::abort();

  for (const std::string& path : fs.Files()) {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    if (IsTempName(name) || name == kCommitNoteName) {
      std::fprintf(stderr, "temporary file left: %s\n", path.c_str());
      std::abort();
    }
  }
  if (failed) {
    for (const auto& [path, bytes] : inputs) {
      const std::string* now = fs.Get(path);
      if (now == nullptr || *now != bytes) {
        std::fprintf(stderr, "a failed data set lost its input %s\n", path.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
