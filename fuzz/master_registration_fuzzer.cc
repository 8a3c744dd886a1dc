// Master loading with registration: MAJIRI.TXT|||SHITU.TXT|||KISHITU.TXT|||
// soil name. A master that loaded must still load after a word is inserted,
// and the insertion must keep every byte of it but the new line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "masters/registration.h"
#include "testing/memory_file_system.h"

namespace {

// True when `after` is `before` with one run of bytes inserted somewhere.
bool IsOneInsertion(const std::string& before, const std::string& after) {
  if (after.size() < before.size()) return false;
  size_t prefix = 0;
  while (prefix < before.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return prefix + suffix == before.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ver4;
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size);
  parts.resize(4);
  const char* kNames[] = {"/old/MAJIRI.TXT", "/old/SHITU.TXT", "/old/KISHITU.TXT"};
  test::MemoryFileSystem fs;
  for (int i = 0; i < 3; ++i) fs.Put(kNames[i], std::string(parts[i]));

  SoilNameRegistry registry(&fs);
  std::array<SoilCodes, 2> codes;
  std::vector<Warning> warnings;
  Status s = registry.RegisterSoilNames("/old/", 1, {parts[3], ""}, &codes, &warnings);
  if (s.ok()) s = registry.masters().Commit();
  if (!s.ok()) {
    // Refused (a master that does not load, or would not load again): every
    // master stays as it was.
    for (int i = 0; i < 3; ++i) {
      const std::string* now = fs.Get(kNames[i]);
      if (now == nullptr || *now != parts[i]) std::abort();
    }
    return 0;
  }

  for (int i = 0; i < 3; ++i) {
    const std::string* now = fs.Get(kNames[i]);
    if (now == nullptr) std::abort();
    if (*now != parts[i] && !IsOneInsertion(std::string(parts[i]), *now)) {
      std::fprintf(stderr, "%s: the insertion changed bytes outside the new line\n", kNames[i]);
      std::abort();
    }
  }
  // Every master still loads: a fresh registry reads them all again. Its
  // words may differ (a word inserted above is found now), so it may read
  // a master the first run never needed: one that is unchanged may fail as
  // it always would have; one that was rewritten must not.
  SoilNameRegistry again(&fs);
  s = again.RegisterSoilNames("/old/", 1, {parts[3], ""}, &codes, &warnings);
  if (!s.ok()) {
    for (int i = 0; i < 3; ++i) {
      const std::string* now = fs.Get(kNames[i]);
      if (s.file() == kNames[i] && now != nullptr && *now != parts[i]) {
        std::fprintf(stderr, "a master no longer loads after the insertion: %s\n",
                     s.ToString().c_str());
        std::abort();
      }
    }
  }
  return 0;
}
