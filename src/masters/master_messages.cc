/*
 * Composes the Japanese text of each error and warning about a master and returns it as a Status
 * or Warning; nothing here reads a file or keeps changing state. Errors carry the path of the file
 * at fault and, where another call failed, that call's reason. Words arrive as Shift-JIS bytes and
 * pass through Quoted, which cuts them with Shown and converts them, before they join a sentence;
 * a warning's last member keeps the cut bytes unconverted. Code bands, default codes and master
 * names are taken from SpecOf, so these texts follow the table.
 */
#include "masters/master_messages.h"

#include "platform/text_codec.h"
#include "records/sjis.h"

namespace ver4::master_messages {
namespace {

// A word of a soil text may be as long as its line: a message shows (and a
// warning keeps) its first characters only.
constexpr size_t kShownBytes = 200;

// The result is a view into `word`, valid only as long as the bytes behind it.
std::string_view Shown(std::string_view word) {
  if (word.size() <= kShownBytes) return word;
  size_t end = 0;
  while (end < word.size()) {
    const size_t next = end + sjis::CharLen(word, end);
    // Stops before a character that would cross the limit, so that none is split: with 199 bytes
    // taken and a two-byte character next, `next` is 201 and the cut stays at 199.
    if (next > kShownBytes) break;
    end = next;
  }
  return word.substr(0, end);
}

// A word as the user reads it: its characters, not its bytes.
std::string Quoted(std::string_view word) {
  // The cut comes before the conversion because the limit counts Shift-JIS bytes, and the
  // converted text may have another length.
  std::string out = "「" + MessageTextFromCp932(Shown(word));
  // The sizes differ only when Shown has cut the word; the number given is then the length of the
  // whole word, not of the part shown.
  if (Shown(word).size() < word.size()) {
    out += "…（全 " + std::to_string(word.size()) + " バイト）";
  }
  return out + "」";
}

// 2147483648 as 2,147,483,648.
std::string GroupedDigits(uint64_t n) {
  // Built forward, a digit at a time: GCC's range analysis of an insert into
  // the middle of the text warns falsely of overlapping copies.
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for the 10 digits of
    // 2147483648 that is at i = 1, 4 and 7. Without the test for i > 0, 100000 would start with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Shared ending of TooManyFields and TooFewFields. Records are read six fields at a time whatever
// the line ends, so one line with a wrong count shifts every record after it.
const std::string kUnusable =
    "以降のレコードが読めなくなるため、土質名マスタを使えません。この行を確かめてください";

}  // namespace

Status NotFound(const std::string& path) {
  return Status::NotFound(
      path,
      "土質名マスタのファイルが見つかりません。旧バージョンのフォルダの設定を確かめてください");
}

// The cause may name the very folder or file that failed, which helps the user more than the
// master's path; that path stands in when the cause names none.
Status FolderUnreadable(const std::string& path, const Status& cause) {
  return Status::IoError(cause.file().empty() ? path : cause.file(),
                         "土質名マスタのフォルダを読めません: " + cause.reason());
}

// A file that vanishes between being found and being read gets the same text and status kind as
// one never found, so callers can still test IsNotFound.
Status Unreadable(const std::string& path, const Status& cause) {
  if (cause.IsNotFound()) return NotFound(path);
  return Status::IoError(path, "土質名マスタを読めません: " + cause.reason());
}

Status IsLink(const std::string& path) {
  // Replacing it would cut the link, and writing through it would write
  // wherever it points.
  return Status::Invalid(
      path,
      "土質名マスタがシンボリックリンクのため使えません（置き換えるとリンクが切れます）。"
      "リンク先のファイルそのものを旧バージョンのフォルダに置いてください");
}

Status NotRegularFile(const std::string& path) {
  return Status::Invalid(path, "土質名マスタが通常のファイルではありません");
}

Status TooLarge(const std::string& path, uint64_t size) {
  // The shift turns bytes into MiB (67108864 >> 20 is 64) and drops any remainder, so the limit
  // should stay a whole number of MiB.
  return Status::Invalid(path, "土質名マスタが大きすぎます（" + GroupedDigits(size) +
                                   " バイト）。" + std::to_string(kMasterMaxBytes >> 20) +
                                   " MiB を超える土質名マスタは読み込みません。" +
                                   "ファイルを確かめてください");
}

Status TooManyFields(const std::string& path, size_t line) {
  return Status::Invalid(
      path, std::to_string(line) + " 行目の項目が多すぎます（6 項目が必要です）。" + kUnusable);
}

Status TooFewFields(const std::string& path, size_t line) {
  return Status::Invalid(
      path, std::to_string(line) + " 行目の項目が足りません（6 項目が必要です）。" + kUnusable);
}

Status RecordCutShort(const std::string& path, size_t record) {
  return Status::Invalid(path, std::to_string(record) +
                                   " 件目のレコードが途中で終わっています（6 項目が必要です）。"
                                   "土質名マスタを確かめてください");
}

// `room` itself is still allowed: the text speaks of more than `room` records.
Status TooManyRecords(const std::string& path, int room) {
  return Status::Invalid(path, "レコードが " + std::to_string(room) +
                                   " 件を超えています。読み込めるのは " + std::to_string(room) +
                                   " 件までです");
}

// The bounds are written out in the text here and in LastFieldOutOfRange; they must agree with the
// range CodeAsInt16 accepts.
Status CodeOutOfRange(const std::string& path, size_t record) {
  return Status::Invalid(
      path, std::to_string(record) +
                " 件目のレコードのコード（項目 1）が -32768～32767 の範囲にありません");
}

Status LastFieldOutOfRange(const std::string& path, size_t record) {
  return Status::Invalid(
      path, std::to_string(record) + " 件目のレコードの項目 6 が -32768～32767 の範囲にありません");
}

Status InsertionInsideRecord(const std::string& path, size_t line) {
  return Status::Invalid(path, std::to_string(line) +
                                   " 行目の前に語を追加すると、前後のレコードの項目がずれて土質名マ"
                                   "スタが読めなくなるため、追加できません。"
                                   "項目が 6 つでない行がないか確かめてください");
}

Status LastLineWouldChange(const std::string& path, size_t line) {
  return Status::Invalid(path, std::to_string(line) +
                                   " 行目（最後の行）に改行がなく、語を追加すると最後のレコードの項"
                                   "目が変わってしまうため、追加できません。"
                                   "最後の行を確かめてください");
}

// CheckRewrite finds this when the data set is sealed, after Insert has already handed out codes;
// Prepare then returns it before making a temporary file for that master.
Status RewriteWouldNotReadTheSame(const std::string& path) {
  return Status::Invalid(
      path,
      "語を追加すると土質名マスタの行の区切りがずれて読めなくなるため、追加できません。"
      "行の終わりの文字（改行の直前）を確かめてください");
}

// Insert returns this when its new line does not parse back as exactly one record with a usable
// whole code.
Status CannotMakeLine(const std::string& path) {
  return Status::Invalid(path, "土質名マスタに追加する行を作れません");
}

// CheckUnchanged returns this both before the temporary file is written and again just before the
// move.
Status ChangedByAnotherProgram(const std::string& path) {
  return Status::IoError(path,
                         "変換中に土質名マスタがほかのプログラムによって変更されました。"
                         "このデータは変換せず、次回の実行で変換し直します");
}

Status CannotCreateTemp(const std::string& path, const Status& cause) {
  return Status::IoError(path,
                         "土質名マスタを更新するための一時ファイルを作れません: " + cause.reason());
}

Status CannotWriteTemp(const std::string& path, std::string_view temp_name, const Status& cause) {
  return Status::IoError(path, "土質名マスタを更新するための一時ファイル " +
                                   std::string(temp_name) + " に書き込めません: " + cause.reason());
}

Status CannotReplace(const std::string& path, std::string_view temp_name, const Status& cause) {
  return Status::IoError(path, "土質名マスタを一時ファイル " + std::string(temp_name) +
                                   " で置き換えられません: " + cause.reason());
}

Warning WordBreaksFields(const std::string& path, MasterKind kind, std::string_view word) {
  const MasterSpec& spec = SpecOf(kind);
  return {path,
          "語" + Quoted(word) + "はコンマ・二重引用符・制御文字を含むため " + spec.name +
              " に登録できませんでした（コードは " + spec.default_code + " になります）",
          std::string(Shown(word))};
}

Warning BandFull(const std::string& path, MasterKind kind, std::string_view word) {
  const MasterSpec& spec = SpecOf(kind);
  // The last code of the band is threshold - 1, since the threshold belongs to the lines that
  // follow: a first code of 500 and a threshold of 600 would show 500 to 599.
  return {path,
          std::string(spec.name) + " の新しいコード（" + std::to_string(spec.first_code) + "～" +
              std::to_string(spec.threshold - 1) + "）が満杯のため、語" + Quoted(word) +
              "を登録できませんでした（コードは " + spec.default_code + " になります）",
          std::string(Shown(word))};
}

Warning NameWouldNotReadBack(const std::string& path, MasterKind kind, std::string_view word) {
  const MasterSpec& spec = SpecOf(kind);
  return {path,
          "語" + Quoted(word) +
              "は 2 バイト文字の 1 バイト目で終わっていて、マスタの行に書くと次の" +
              "文字と組になり同じ名前として読めなくなるため " + spec.name +
              " に登録できませんでした（コードは " + spec.default_code + " になります）",
          std::string(Shown(word))};
}

Warning WordTooLong(const std::string& path, MasterKind kind, std::string_view word) {
  const MasterSpec& spec = SpecOf(kind);
  // Lengths are in bytes, not characters: eleven two-byte characters make 22 and are too long for
  // the field.
  return {path,
          "語" + Quoted(word) + "は " + std::to_string(word.size()) + " バイトで、名前の欄（" +
              std::to_string(kMasterNameBytes) + " バイト）より長いため " + spec.name +
              " に登録できませんでした（コードは " + spec.default_code + " になります）",
          std::string(Shown(word))};
}

// CheckOwnLines adds this once the line is back in the bytes held in memory; the file itself has
// it only after a commit publishes them.
Warning LinePutBack(const std::string& path, std::string_view code, std::string_view word) {
  return {path,
          "ほかのプログラムが保存した土質名マスタから、この実行で登録した行（コード " +
              std::string(code) + " の語" + Quoted(word) + "）が消えていたため、元に戻しました",
          std::string(Shown(word))};
}

Status CodeLost(const std::string& path, std::string_view code, std::string_view word,
                std::string_view now) {
  // CheckOwnLines records both cases: a code now under another name, and a code that is gone and
  // that PutBack could not restore, for which it leaves the name empty.
  const std::string what = now.empty() ? "どの語も指さなくなりました（行を元に戻せませんでした）"
                                       : "別の語" + Quoted(now) + "を指すようになりました";
  return Status::Invalid(
      path, "変換の後でほかのプログラムが土質名マスタを書き換えたため、このデータに使ったコード " +
                std::string(code) + "（語" + Quoted(word) + "）が" + what +
                "。このデータの N1A.txt を削除してから、もう一度変換してください");
}

}  // namespace ver4::master_messages
