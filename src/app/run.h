// Start-up and the conversion run, shared by the window and the command line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "convert/context.h"
#include "platform/status.h"

namespace ver4 {

// The message shown when the current release's setting is missing.
inline constexpr char kNoVuzureMessage[] = " VUZURE の設定がありません.";
inline constexpr char kProgressText[] = "只今変換中！　しばらくお待ちください。";
inline constexpr char kConvertedText[] = "変換が正常に終了しました。";
inline constexpr char kNothingText[] = "変換データがありませんでした。";

// Reads the settings from ctx->settings_dir and loads KonnyuTable. Returns
// false when the current release's setting (Vuzure32.ini) is missing: the
// program must not run then. A KonnyuTable that cannot be loaded leaves the
// table empty and adds a warning.
bool StartUp(ConvertContext* ctx, std::vector<Warning>* warnings);

struct RunProgress {
  enum class Phase { kScanning, kConverting };
  Phase phase = Phase::kScanning;
  std::string dir;   // directory being scanned, or data set being converted
  size_t index = 0;  // 1-based number of the data set being converted
  size_t total = 0;  // data sets found
};
using ProgressFn = std::function<void(const RunProgress&)>;

struct DataSetResult {
  std::string dir;  // `DataSetDir`
  bool converted = false;
  Status error;                      // why it failed, when !converted
  std::vector<std::string> written;  // names of the files moved into place
  std::vector<Warning> warnings;
};

struct RunResult {
  Status error;  // the run could not start (the root cannot be read)
  std::vector<Warning> warnings;  // of the scan
  std::vector<DataSetResult> data_sets;
  size_t failed = 0;
  std::string text;  // the one-line result for the user
};

// The result line: every data set converted, none found, or n failed.
std::string ResultText(size_t found, size_t failed);

// Scans `root` for unconverted data sets and converts each in the order
// found; a data set that fails is reported and the run goes on.
RunResult RunConversion(ConvertContext& ctx, const std::string& root, const ProgressFn& progress);

}  // namespace ver4
