/*
 * Carries out the two commands by calling UndoRun or ListKeptRuns, then turns what they report
 * into printed lines and an exit status. Nothing is kept between calls: each command reads the
 * record directory from the converter it is given. Paths and error texts pass through
 * PrintableText before they are printed.
 */
#include "cli/undo_cli.h"

#include <vector>

#include "app/undo.h"
#include "cli/cli.h"
#include "platform/text_codec.h"
#include "platform/utf8_text.h"

namespace ver4 {

int UndoCommand(Converter& converter, const std::string& run_id, bool dry_run, bool quiet,
                std::ostream& out, std::ostream& err) {
  UndoOptions options;
  options.dry_run = dry_run;
  // The fs the converter was made with serves the undo too, so that a
  // stop removes what it was writing.
  UndoReport r = UndoRun(converter.file_system(), converter.record_dir(), run_id,
                         converter.old_pat_dir(), options);
  // With an overall error only that error is printed: no data set, master line or result line
  // follows.
  if (!r.error.ok()) {
    err << "元に戻せません: " << PrintableText(r.error.ToString()) << "\n";
    return UndoExitCode(r);
  }
  for (const UndoDataSet& d : r.data_sets) {
    const std::string dir = PrintableText(DisplayPath(d.dir));
    if (d.put_back) {
      // `quiet` drops this line in a real undo only; a dry run prints it regardless, since what
      // would be put back is what was asked for.
      if (!quiet || dry_run)
        out << (dry_run ? "元に戻せます: " : "元に戻しました: ") << dir << "\n";
    } else if (d.already) {
      if (!quiet) out << "すでに元に戻しています: " << dir << "\n";
    } else {
      // Not subject to `quiet`: a data set left as it is gets its reason on `err` either way.
      err << (dry_run ? "元に戻せません: " : "元に戻しませんでした: ") << dir << "\n  "
          << PrintableText(d.reason.ToString()) << "\n";
    }
    for (const Warning& w : d.warnings)
      err << "警告: " << dir << ": " << PrintableText(w.ToString()) << "\n";
  }
  for (const UndoLine& l : r.lines) {
    const std::string word = MessageTextFromCp932(l.word);
    if (l.taken_out) {
      if (!quiet || dry_run) {
        out << (dry_run ? "マスタから削除する語: " : "マスタから削除した語: ")
            << PrintableText(l.master) << "  " << l.code << "  " << word << "\n";
      }
    } else {
      // Printed even with `quiet`, unlike a word taken out, and with the reason it stays.
      out << "マスタに残す語: " << PrintableText(l.master) << "  " << l.code << "  " << word
          << "\n  " << l.why << "\n";
    }
  }
  out << r.text << "　実行 ID " << r.run_id << "\n";
  return UndoExitCode(r);
}

int RunsCommand(Converter& converter, FileSystem* fs, std::ostream& out, std::ostream& err) {
  const std::string dir = converter.record_dir();
  std::vector<KeptRun> runs;
  // An empty record directory becomes a NotFound here, so ListKeptRuns is not called with it and
  // the command ends with kExitRefused.
  Status s = dir.empty() ? Status::NotFound("", "実行の記録の場所がありません")
                         : ListKeptRuns(fs, dir, &runs);
  if (!s.ok()) {
    err << "実行の記録を読めません: " << PrintableText(s.ToString()) << "\n";
    return kExitRefused;
  }
  if (runs.empty()) {
    out << "元に戻せる実行の記録はありません。（" << PrintableText(dir) << "）\n";
    return kExitOk;
  }
  for (const KeptRun& run : runs) {
    out << run.id << "  ";
    if (!run.problem.ok()) {
      out << "記録を読めないため元に戻せません（" << PrintableText(run.problem.ToString())
          << "）\n";
      // One unreadable record does not end the list: its line closes with the problem, the header
      // is left unread, and the exit status stays kExitOk.
      continue;
    }
    out << run.header.started << "  " << PrintableText(run.header.root) << "  データ "
        << run.data_sets << " 件  ";
    // Zero has to be tested first: with 0 data sets and 0 undone the next test would hold too and
    // report the run as put back. Of 4 data sets, 4 undone is wholly put back, 1 undone prints "1
    // / 4".
    if (run.data_sets == 0) {
      out << "変換したデータはありません\n";
    } else if (run.undone == run.data_sets) {
      out << "元に戻しました\n";
    } else if (run.undone > 0) {
      out << "一部を元に戻しました（" << run.undone << " / " << run.data_sets
          << " 件）。残りを元に戻せます\n";
    } else {
      out << "元に戻せます\n";
    }
  }
  return kExitOk;
}

}  // namespace ver4
