// Benchmark of a whole run: a generated drive of many data sets, converted
// from the command line's code path. Not a test; run it by hand:
//   build/run_perftest [data_sets] [layers_per_data_set]
// It prints the time of the scan and of the conversion, and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/converter.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace {

using ver4::test::MasterLine;
using ver4::test::Sj;

// Binary mode keeps the \r\n line ends and the encoded names byte for byte as given; missing
// parent folders are made first.
void Write(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number reads as 0, which gives an empty drive or data sets with an
  // empty X1.TXT.
  const int data_sets = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int layers = argc > 2 ? std::atoi(argv[2]) : 20;
  ver4::test::ScratchDir dir;
  const std::filesystem::path root = dir.path();

  // Masters of realistic size: a few hundred entries each.
  std::string kishitu, shitu, majiri;
  // Filler codes run from 1001 to 1299, clear of the 5000s below, which hold the words the layer
  // names are made of.
  for (int i = 1; i < 300; ++i)
    kishitu += MasterLine(std::to_string(1000 + i), "K" + std::to_string(i));
  kishitu += MasterLine("5000", Sj("粘土")) + MasterLine("5001", Sj("砂")) +
             MasterLine("5002", Sj("礫")) + MasterLine("5005", Sj("砂質シルト"));
  for (int i = 1; i < 150; ++i)
    shitu += MasterLine(" " + std::to_string(100 + i), "S" + std::to_string(i));
  shitu += MasterLine(" 001", Sj("砂質"));
  for (int i = 1; i < 150; ++i)
    majiri += MasterLine(" " + std::to_string(100 + i), "M" + std::to_string(i));
  majiri += MasterLine(" 001", Sj("礫混じり"));
  Write(root / "old/KISHITU.TXT", kishitu);
  Write(root / "old/SHITU.TXT", shitu);
  Write(root / "old/MAJIRI.TXT", majiri);
  Write(root / "old/KONNYU.TXT", MasterLine("0001", Sj("貝殻")));
  // StartUp fails if the new version's folder is not set; without the old one it only warns, and
  // no soil name could be converted.
  Write(root / "settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
  Write(root / "settings/Vuzure.ini", "[VUZURE]\r\n" + (root / "old").string() + "/\r\n");

  const std::string names[] = {Sj("礫混じり砂質粘土"), Sj("砂と粘土の互層"), Sj("砂質シルト"),
                               Sj("礫")};
  for (int d = 0; d < data_sets; ++d) {
    // Fifty data sets share a site folder, so number 120 lands in site2/B-120.
    std::filesystem::path ds =
        root / "drive" / ("site" + std::to_string(d / 50)) / ("B-" + std::to_string(d));
    std::string x1;
    for (int i = 0; i < layers; ++i) {
      // The four names take turns: i = 5 gives "6,5.50,0," and the second name.
      x1 += std::to_string(i + 1) + "," + std::to_string(i) + ".50,0," + names[i % 4] + "\r\n";
    }
    Write(ds / "X1.TXT", x1);
    Write(ds / "titl01.txt", Sj("業務名") + "\r\n" + Sj("場所") + "\r\nB-1\r\n");
    Write(ds / "L200.TXT", "1,1.00,2.00,1.5,2.25,9,12.349,3,4,9,5,6,7,9,8\r\n");
  }

  ver4::Converter converter(ver4::RealFileSystem(), (root / "settings").string());
  if (!converter.StartUp()) return 2;

  auto start = std::chrono::steady_clock::now();
  // Starts equal to `start`, so a run that never reaches a data set shows a scan of 0 ms and
  // counts all its time as conversion.
  auto scan_end = start;
  bool scanning = true;
  ver4::RunCallbacks callbacks;
  callbacks.progress = [&](const ver4::RunProgress& p) {
    // Run announces the first data set just before converting it, so that call marks the end of
    // the scan; the flag keeps later announcements from moving it.
    if (scanning && p.phase == ver4::RunProgress::Phase::kConverting) {
      scanning = false;
      scan_end = std::chrono::steady_clock::now();
    }
  };
  ver4::RunReport run = converter.Run((root / "drive").string(), callbacks);
  auto end = std::chrono::steady_clock::now();
  // The peak is that of the whole process, the generating of the input above included; Linux gives
  // ru_maxrss in KiB.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::printf("data sets: %d (layers each: %d), failed: %zu\n", data_sets, layers, run.failed());
  std::printf("scan: %.1f ms, conversion: %.1f ms (%.2f ms per data set)\n", ms(start, scan_end),
              ms(scan_end, end), ms(scan_end, end) / (data_sets > 0 ? data_sets : 1));
  std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
  return run.failed() == 0 ? 0 : 1;
}
