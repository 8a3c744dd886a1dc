/*
 * Turns a fault code into the Japanese text a user reads and into a Status that callers can branch
 * on. The text comes from one switch, and the Status builder calls it for its reason, so the
 * wording of a fault is kept in one place. A fault without a code takes a separate path that puts
 * the caller's own description into a general sentence. Nothing here keeps state between calls.
 */
#include "platform/system_error.h"

namespace ver4 {

// Returns string literals, which live as long as the program, so callers must not free them.
const char* SystemErrorReason(SystemError error) {
  // There is no default here, so a compiler that checks enum switches can warn when a new
  // enumerator has no text.
  switch (error) {
    case SystemError::kNotFound:
      return "ファイルが見つかりません";
    case SystemError::kNotADirectoryOnTheWay:
      return "パスの途中にフォルダではないものがあります";
    case SystemError::kInvalidName:
      return "ファイル名に使えない文字が含まれています";
    case SystemError::kNetworkPathNotFound:
      return "ネットワーク上の場所が見つかりません";
    case SystemError::kAccessDenied:
      return "アクセスが拒否されました（権限がありません）";
    case SystemError::kDiskFull:
      return "ディスクの空き容量が不足しています";
    case SystemError::kQuotaExceeded:
      return "ディスクの使用量の上限に達しました";
    case SystemError::kReadOnlyDrive:
      return "読み取り専用のドライブです";
    case SystemError::kIoFault:
      return "読み書き中にエラーが発生しました";
    case SystemError::kIsDirectory:
      return "ファイルではなくフォルダです";
    case SystemError::kNotAFile:
      return "通常のファイルではありません";
    case SystemError::kNotAFolder:
      return "フォルダではありません";
    case SystemError::kInUse:
      return "ファイルが使用中です";
    case SystemError::kTooManyOpenFiles:
      return "同時に開いているファイルが多すぎます";
    case SystemError::kNameTooLong:
      return "ファイル名またはパスが長すぎます";
    case SystemError::kAlreadyExists:
      return "同じ名前のものが既にあります";
    case SystemError::kIsLink:
      return "シンボリックリンクのため開きません（リンク先は読み書きしません）";
    case SystemError::kNotRegularFile:
      return "通常のファイルではありません（FIFO やデバイスは読み書きしません）";
    case SystemError::kDriveNotReady:
      return "ドライブの準備ができていません（ディスクが入っていない可能性があります）";
    case SystemError::kNetworkLost:
      return "ネットワークの接続が切れました";
    case SystemError::kFileClosed:
      return "ファイルは既に閉じられています";
    case SystemError::kFolderNotWritable:
      return "このフォルダには書き込めません";
    case SystemError::kNotFinished:
      return "書き込みが完了していません";
    case SystemError::kAlreadyMovedOrRemoved:
      return "一時ファイルは既に移動または削除されています";
    case SystemError::kLockHeld:
      return "ほかのプログラムがロックしています";
    case SystemError::kNoLocksOnDrive:
      return "このドライブではファイルをロックできません";
    case SystemError::kNoMoreThreads:
      return "新しいスレッドを作れません（プロセスやスレッドの数が上限に達したか、メモリが足りませ"
             "ん）";
  }
  // Reached only by a value that is no named enumerator, such as one cast from an integer.
  return "エラーが発生しました";
}

Status SystemErrorStatus(const std::string& path, SystemError error) {
  switch (error) {
    case SystemError::kNotFound:
    case SystemError::kNotADirectoryOnTheWay:
    case SystemError::kInvalidName:
    case SystemError::kNetworkPathNotFound:
      return Status::NotFound(path, SystemErrorReason(error));
    case SystemError::kLockHeld:
      return Status::Busy(path, SystemErrorReason(error));
    case SystemError::kNoLocksOnDrive:
      return Status::Unsupported(path, SystemErrorReason(error));
    // A new enumerator lands here without a warning; kDiskFull, for example, becomes IoError with
    // its own text.
    default:
      return Status::IoError(path, SystemErrorReason(error));
  }
}

Status UnknownSystemError(const std::string& path, const std::string& detail) {
  // An empty detail still leaves the pair of brackets in the reason.
  return Status::IoError(path, "エラーが発生しました（" + detail + "）");
}

}  // namespace ver4
