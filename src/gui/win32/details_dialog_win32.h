// The details dialog: what a run could not convert, one row a folder, file
// and reason, in a list that sorts by a column's title, copies the selected
// rows (all when none is selected) and saves itself as CSV. It opens at the
// window's DPI and in its font, and is sized as a window is, the reason
// column taking what the others leave.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "gui/details_list.h"
#include "platform/status.h"

namespace ver4 {

// The dialog's controls, so that tests (and accessibility tools) find them.
enum DetailsControlId : int {
  kIdDetailsList = 200,
  kIdDetailsCopy,
  kIdDetailsSave,
  kIdDetailsLog,
};

// The caption of the details dialog.
inline constexpr char kDetailsTitle[] = "変換の詳細";
inline constexpr char kCopyCaption[] = "コピー";
inline constexpr char kSaveCaption[] = "保存...";
inline constexpr char kCloseCaption[] = "閉じる";

// Shows `list` in the dialog, owned by `owner`, until it is closed; the
// run's log file, when there is one, is named under the list. `save` writes
// the list to the path the user picked. While the dialog is open *shown is
// its window, and nullptr again when it has closed.
void ShowDetailsDialog(HINSTANCE instance, HWND owner, HFONT font, UINT dpi, DetailsList* list,
                       const std::string& run_log,
                       const std::function<Status(const std::string& path)>& save, HWND* shown);

}  // namespace ver4
