// One timed run of the converter over a measured file system, for
// scripts/bench:
//
//   bench_run [--threads N] [--one-at-a-time] [--share]
//             [--flushes each|parallel|syncfs] [--dry-run] SETTINGS_DIR ROOT
//
//   --threads N   folders the scan lists at the same time (1: one at a time)
//   --one-at-a-time  one folder listed at a time, each data set's commit
//                 before the next data set, and (on the share) one flush
//                 at a time
//   --share       every call waits as on a file server (SimulatedShare)
//   --flushes M   groups the commit's flushes another way (FlushGrouping)
//   --dry-run     only finds the data sets, as the scan of ver4conv --dry-run
//                 does (without the conversion in memory that follows it)
//
// Prints the seconds of the run, the data sets found and those converted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter.h"
#include "measured_file_systems.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_run [--threads N] [--one-at-a-time] [--share] "
               "[--flushes each|parallel|syncfs] [--dry-run] SETTINGS_DIR ROOT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;  // the scan's own choice
  bool share = false;
  bool overlap = true;
  bool dry_run = false;
  bool regroup = false;
  ver4::bench::FlushMode mode = ver4::bench::FlushMode::kEach;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      if (threads < 1) return Usage();
    } else if (a == "--one-at-a-time") {
      threads = 1;
      overlap = false;
    } else if (a == "--share") {
      share = true;
    } else if (a == "--dry-run") {
      dry_run = true;
    } else if (a == "--flushes" && i + 1 < argc) {
      if (!ver4::bench::ParseFlushMode(argv[++i], &mode)) return Usage();
      regroup = true;
    } else if (a == "--help" || a.starts_with("--")) {
      return Usage();
    } else {
      args.emplace_back(a);
    }
  }
  if (args.size() != 2) return Usage();

  ver4::FileSystem* fs = ver4::RealFileSystem();
  std::unique_ptr<ver4::bench::FlushGrouping> grouping;
  if (regroup) {
    grouping = std::make_unique<ver4::bench::FlushGrouping>(fs, mode);
    fs = grouping.get();
  }
  std::unique_ptr<ver4::bench::SimulatedShare> slow;
  if (share) {
    ver4::bench::ShareDelays delays;
    delays.file_server = overlap;
    slow = std::make_unique<ver4::bench::SimulatedShare>(fs, delays);
    fs = slow.get();
  }

  ver4::Converter converter(fs, args[0]);
  if (!converter.StartUp()) {
    std::fprintf(stderr, "bench_run: no Vuzure32.ini in %s\n", args[0].c_str());
    return 2;
  }
  converter.set_scan_threads(threads);
  converter.set_overlap_commits(overlap);

  const auto t0 = std::chrono::steady_clock::now();
  size_t found = 0;
  size_t converted = 0;
  if (dry_run) {
    std::vector<std::string> dirs;
    ver4::RunReport r = converter.ListDataSets(args[1], &dirs);
    if (!r.error.ok()) {
      std::fprintf(stderr, "bench_run: %s\n", r.error.ToString().c_str());
      return 1;
    }
    found = dirs.size();
  } else {
    ver4::RunReport r = converter.Run(args[1]);
    if (!r.error.ok()) {
      std::fprintf(stderr, "bench_run: %s\n", r.error.ToString().c_str());
      return 1;
    }
    found = r.found;
    converted = r.converted;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  std::printf("%.6f %zu %zu\n", took.count(), found, converted);
  return 0;
}
