#include "app/run_log.h"

#include <string>

#include "app/converter.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "platform/utf8_text.h"

namespace ver4 {
std::string RunLog::DefaultPath(FileSystem* fs) {
  std::string dir = fs->StateDirectory();
  return dir.empty() ? "" : JoinPath(dir, kFileName);
}

Status RunLog::Open() {
  std::string dir, name;
  SplitPath(path_, &dir, &name);
  if (!dir.empty()) {
    Status s = fs_->MakeDirectories(dir);
    if (!s.ok()) return s;
  }
  size_ = 0;
  Status s = fs_->GetFileSize(path_, &size_);
  if (!s.ok() && !s.IsNotFound()) return s;
  if (size_ > kRotateBytes) {
    // The older parts move one up, each whole; the oldest goes.
    for (int i = kKeptRotations - 1; i >= 1; --i) {
      const std::string from = path_ + "." + std::to_string(i);
      uint64_t size = 0;
      if (!fs_->GetFileSize(from, &size).ok()) continue;
      s = fs_->RenameFile(from, path_ + "." + std::to_string(i + 1));
      if (!s.ok()) return s;
    }
    s = fs_->RenameFile(path_, path_ + ".1");
    if (!s.ok()) return s;
    size_ = 0;
  }
  return fs_->OpenForAppend(path_, &file_);
}

Status RunLog::Begin(const std::string& root, bool dry_run) {
  dry_run_ = dry_run;
  status_ = Open();
  if (!status_.ok()) return status_;
  Write("=== " + LocalTimeText() + "  ver4conv " + VER4CONV_VERSION + "  変換元: " +
        PrintableText(root) + (dry_run ? "  （試行: 何も変更しません）" : "") + "\n");
  return status_;
}

void RunLog::Note(const std::string& line) { Write("  " + PrintableText(line) + "\n"); }

void RunLog::Write(const std::string& text) {
  if (!status_.ok() || file_ == nullptr) return;
  if (size_ > kRotateBytes) {
    // A run long enough to fill the log on its own goes on in a new file.
    Status s = file_->Close();
    file_.reset();
    if (s.ok()) s = Open();
    if (!s.ok()) {
      status_ = s;
      return;
    }
  }
  Status s = file_->Append(text);
  if (!s.ok()) {
    status_ = s;
    return;
  }
  size_ += text.size();
}

void RunLog::Add(const DataSetResult& d) {
  // Names (folders, files, the messages that hold them) are shown as the
  // console shows them: a line end or an escape sequence in a folder's name
  // must not make a line of its own (a false result, a false run header) or
  // steer the terminal the log is read on.
  std::string text;
  // A dry run says what a run would do.
  if (d.converted) {
    text = (dry_run_ ? "変換できます: " : "変換しました: ") + PrintableText(DisplayPath(d.dir)) +
           "（" + std::to_string(d.written.size()) + " ファイル）\n";
  } else if (d.passed_over) {
    text = (dry_run_ ? "飛ばします: " : "飛ばしました: ") + PrintableText(DisplayPath(d.dir)) +
           "\n";  // the warning says why
  } else {
    text = (dry_run_ ? "変換できません: " : "変換できませんでした: ") +
           PrintableText(DisplayPath(d.dir)) + "\n  理由: " + PrintableText(d.error.ToString()) +
           "\n";
  }
  for (const Warning& w : d.warnings) text += "  警告: " + PrintableText(w.ToString()) + "\n";
  Write(text);
}

Status RunLog::End(const std::vector<Warning>& startup_warnings, const RunReport& r) {
  std::string text;
  for (const Warning& w : startup_warnings) text += "警告: " + PrintableText(w.ToString()) + "\n";
  for (const Warning& w : r.warnings) text += "警告: " + PrintableText(w.ToString()) + "\n";
  for (const AddedWord& a : r.added_words) {
    text += (r.dry_run ? "マスタに追加する語: " : "マスタに追加した語: ") +
            PrintableText(a.master) + ": " + a.code + " " + MessageTextFromCp932(a.word) + "\n";
  }
  text += "結果: " + PrintableText(r.text) + "（見つかったデータ " + std::to_string(r.found) +
          " 件、変換 " + std::to_string(r.converted) + " 件、失敗 " + std::to_string(r.failed()) +
          " 件）\n\n";
  Write(text);
  if (file_ != nullptr) {
    // Every record reaches the disk: it is what a user looks at after a
    // power cut to learn what was converted.
    Status s = file_->Sync();
    Status c = file_->Close();
    if (s.ok()) s = c;
    if (status_.ok()) status_ = s;
    file_.reset();
  }
  return status_;
}

}  // namespace ver4
