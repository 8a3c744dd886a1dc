/*
 * Fills a ConvertContext from the settings and KonnyuTable, then scans a root and converts the
 * data sets found one after another. RunConversion works on the context StartUp filled, so StartUp
 * must have returned true first. The context's warnings list is shared by the data sets, so it is
 * emptied around each one. A failed data set is counted and the loop goes on; only a failed scan
 * ends the run early.
 */
#include "app/run.h"

#include <memory>

#include "settings/settings.h"
#include "convert/convert_data_set.h"
#include "convert/data_set.h"
#include "convert/title_files.h"
#include "masters/konnyu_table.h"
#include "scan/scan.h"

namespace ver4 {

bool StartUp(ConvertContext* ctx, std::vector<Warning>* warnings) {
  if (ReadNewPatDir(ctx->fs, ctx->settings_dir).empty()) return false;
  ctx->OldPatDir = ReadOldPatDir(ctx->fs, ctx->settings_dir);
  if (ctx->OldPatDir.empty()) {
    warnings->push_back({JoinPath(ctx->settings_dir, kOldSettingsFile),
                         "旧バージョンのフォルダが設定されていません。土質名を変換できません"});
    // Still true: without the older folder the run may go on, but KonnyuTable is not loaded.
    return true;
  }
  Status s = LoadKonnyuTable(ctx->fs, ctx->OldPatDir, &ctx->konnyu);
  if (!s.ok()) {
    warnings->push_back({s.file(), s.reason() + "（混入名はすべて \"oo\" になります）"});
  }
  return true;
}

std::string ResultText(size_t found, size_t failed) {
  if (failed > 0) return "変換できなかったデータがあります。（" + std::to_string(failed) + " 件）";
  return found > 0 ? kConvertedText : kNothingText;
}

namespace {

// Titles, then the steps; the outputs go into place only when all of it
// succeeded.
void ConvertOne(ConvertContext& ctx, DataSetResult* result) {
  ctx.warnings.clear();
  std::unique_ptr<DataSet> ds;
  Status s = DataSet::Open(ctx.fs, result->dir, &ds);
  TitleTable titles;
  if (s.ok()) s = LoadTitleTable(*ds, &titles);
  if (s.ok()) s = WriteTitleFiles(*ds, titles);
  if (s.ok()) s = ConvertDataSet(ctx, *ds);
  if (s.ok()) s = ds->Commit(&result->written, &ctx.warnings);
  // Runs after success and failure alike; ds is still null when Open failed.
  if (ds) ds->Abandon();
  result->converted = s.ok();
  result->error = s;
  result->warnings = std::move(ctx.warnings);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  ctx.warnings.clear();
}

}  // namespace

RunResult RunConversion(ConvertContext& ctx, const std::string& root, const ProgressFn& progress) {
  RunResult run;
  std::vector<std::string> found;
  RunProgress p;
  run.error = ScanForDataSets(
      ctx.fs, root,
      [&](const std::string& dir) {
        p.dir = dir;
        if (progress) progress(p);
      },
      &found, &run.warnings);
  if (!run.error.ok()) {
    run.text = run.error.ToString();
    return run;
  }
  p.phase = RunProgress::Phase::kConverting;
  p.total = found.size();
  for (const std::string& entry : found) {
    DataSetResult result;
    // The list holds directories with their trailing separator.
    result.dir = entry.substr(0, entry.size() - 1);
    // Counted up before the callback, so the first of two data sets reports 1 of 2.
    ++p.index;
    p.dir = result.dir;
    if (progress) progress(p);
    ConvertOne(ctx, &result);
    if (!result.converted) ++run.failed;
    run.data_sets.push_back(std::move(result));
  }
  run.text = ResultText(found.size(), run.failed);
  return run;
}

}  // namespace ver4
