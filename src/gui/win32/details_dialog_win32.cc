/*
 * Runs a modal dialog from an empty template and creates its controls in code when WM_INITDIALOG
 * arrives. ShowDetailsDialog keeps the dialog's state in one struct on its stack and passes its
 * address to DetailsProc, which stores it in the window and finds it again for later messages. The
 * list control holds no text: it knows a row count and asks for cells as it needs them, so a sort
 * reorders the rows behind it and then repaints. Widths are measured in the list's own font, so
 * the font must be set and the controls laid out before the columns are made.
 */
#include "gui/win32/details_dialog_win32.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "gui/win32/main_window_win32.h"  // the window's units: TwipsToPixels, ButtonMargin
#include "platform/wide_text.h"

namespace ver4 {

namespace {

// What the details dialog works on while it is open.
struct DetailsDialog {
  HINSTANCE instance;
  // The caller's list, not a copy: a click on a column title sorts it in place.
  DetailsList* list;
  // Empty when the run has no log to name; the label under the list then stays blank.
  std::wstring log;
  // Borrowed from the caller. The controls draw with it, and the dialog does not delete it.
  HFONT font;
  UINT dpi;
  // Points at the caller's callback, which is valid because ShowDetailsDialog does not return
  // before the dialog has closed.
  const std::function<Status(const std::string& path)>* save;
  // The caller's variable, set in WM_INITDIALOG and cleared once the dialog has ended.
  HWND* shown;
  int least_reason = 0;  // the reason column is never narrower
};

// The room a cell of the list leaves around its text.
int CellPadding(UINT dpi) { return 2 * ButtonMargin(dpi); }

// The list measures with the font it was given by WM_SETFONT, and the result is the bare text.
// Callers add CellPadding before comparing it with a column's width.
int StringWidth(HWND list, const std::string& text) {
  const std::wstring wide = WideFromUtf8(text);
  return static_cast<int>(
      SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

// The width the columns share: the list's, but for a vertical scroll bar.
int ColumnRoom(HWND list, UINT dpi) {
  RECT r;
  GetClientRect(list, &r);
  return static_cast<int>(r.right) - GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
}

// The reason column takes what the other columns leave of the list's width,
// as wide as the user has made them.
void FitReasonColumn(HWND list, const DetailsDialog& d) {
  // With 600 pixels of room and the other columns at 250 and 150, the reason gets 200. If they
  // take 550, the 50 left is below least_reason, so that minimum is used and the columns together
  // are wider than the list.
  int taken = 0;
  for (int c : {DetailsList::kFolder, DetailsList::kFile}) {
    taken += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
  }
  const int width = std::max(d.least_reason, ColumnRoom(list, d.dpi) - taken);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, DetailsList::kReason, MAKELPARAM(width, 0));
}

// Null until WM_INITDIALOG has stored the pointer. Windows sends some messages, WM_GETMINMAXINFO
// among them, before that, so the handlers test for null.
DetailsDialog* DialogOf(HWND hwnd) {
  return reinterpret_cast<DetailsDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
}

// The caption is measured in the dialog's font, which has to be selected into the DC first as a DC
// does not take it from the control. At 96 DPI the minimum is 80 pixels: a 50 pixel caption gives
// 80, a 70 pixel one 70 + 2 * 8 = 86.
int ButtonWidth(HWND button, HFONT font, UINT dpi) {
  wchar_t caption[64];
  const int n = GetWindowTextW(button, caption, 64);
  HDC dc = GetDC(button);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, caption, n, &size);
  // The old font goes back before the release, so that the dialog's font is not left selected in a
  // DC.
  SelectObject(dc, old);
  ReleaseDC(button, dc);
  return std::max(TwipsToPixels(1200, dpi), static_cast<int>(size.cx) + 2 * ButtonMargin(dpi));
}

// Places everything from the bottom right corner, so it can run again at each new size. The widths
// are clamped at 0 for a window too small for the buttons.
void LayoutDetails(HWND dlg, const DetailsDialog& d) {
  RECT client;
  GetClientRect(dlg, &client);
  const int pad = TwipsToPixels(120, d.dpi);
  const int button_h = TwipsToPixels(405, d.dpi);
  const int top = client.bottom - pad - button_h;
  int right = client.right - pad;
  // Right to left: 閉じる, 保存..., コピー.
  for (int id : {IDOK, static_cast<int>(kIdDetailsSave), static_cast<int>(kIdDetailsCopy)}) {
    HWND b = GetDlgItem(dlg, id);
    const int w = ButtonWidth(b, d.font, d.dpi);
    MoveWindow(b, right - w, top, w, button_h, TRUE);
    // At 96 DPI in a client area 600 wide, right starts at 592, and three buttons of 80 with gaps
    // of 8 leave it at 328. The log label then runs from 8 to 332, half a gap short of the copy
    // button at 336.
    right -= w + pad;
  }
  MoveWindow(GetDlgItem(dlg, kIdDetailsLog), pad, top, std::max(0, right - pad + pad / 2), button_h,
             TRUE);
  MoveWindow(GetDlgItem(dlg, kIdDetailsList), pad, pad, std::max(0, int(client.right) - 2 * pad),
             std::max(0, top - 2 * pad), TRUE);
}

void ShowSortArrows(HWND list, const DetailsList& rows) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  for (int c = 0; c < DetailsList::kColumns; ++c) {
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    // The format is read before it is written, because setting it replaces all its flags. Only the
    // two arrow bits change, and the title's alignment stays.
    SendMessageW(header, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&item));
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == rows.sort_column()) item.fmt |= rows.ascending() ? HDF_SORTUP : HDF_SORTDOWN;
    SendMessageW(header, HDM_SETITEMW, c, reinterpret_cast<LPARAM>(&item));
  }
}

// The selected rows, in the order shown; none when nothing is selected.
std::vector<size_t> SelectedRows(HWND list) {
  std::vector<size_t> rows;
  // Starting from -1 includes row 0 in the search. Each later search begins after the row just
  // found, and a result of -1 ends the loop.
  for (LRESULT i = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
       i >= 0; i = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED)) {
    rows.push_back(static_cast<size_t>(i));
  }
  return rows;
}

// Returns false when the clipboard cannot be opened or the text cannot be put on it. Once it is
// open, every path reaches CloseClipboard, since other programs cannot use it until then.
bool CopyToClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool done = false;
  // The NUL is counted because CF_UNICODETEXT ends at one: two characters need three wchar_t, 6
  // bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(mem)) {
      memcpy(p, text.c_str(), bytes);
      GlobalUnlock(mem);
      done = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    // After a successful SetClipboardData the system owns the memory, and freeing it here would
    // break the clipboard. Only a block that was not handed over is still ours.
    if (!done) GlobalFree(mem);
  }
  CloseClipboard();
  return done;
}

// Item -1 stands for all rows, so one message selects them whatever their number.
void SelectAll(HWND list) {
  LVITEMW item = {};
  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

INT_PTR CALLBACK DetailsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  DetailsDialog* d = DialogOf(dlg);
  switch (msg) {
    case WM_INITDIALOG: {
      d = reinterpret_cast<DetailsDialog*>(lp);
      // Stored before any control is made, so that messages sent during creation and sizing
      // already find the state.
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      *d->shown = dlg;
      HINSTANCE instance = d->instance;
      SetWindowTextW(dlg, WideFromUtf8(kDetailsTitle).c_str());
      auto make = [&](DWORD ex, const wchar_t* cls, const std::string& text, DWORD style, int id) {
        HWND h = CreateWindowExW(ex, cls, WideFromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | style,
                                 0, 0, 0, 0, dlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance, nullptr);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
        return h;
      };
      // The tab order: the list, コピー, 保存..., 閉じる.
      HWND list = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, "",
                       LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_GROUP,
                       kIdDetailsList);
      // A cell too narrow for its text shows all of it when the pointer
      // rests on its row (LVN_GETINFOTIP), in as many lines as it needs.
      SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
      if (HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0))) {
        // Setting a maximum width is also what lets a tooltip break its text into several lines.
        // 9000 twips are 600 pixels at 96 DPI.
        SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, TwipsToPixels(9000, d->dpi));
      }
      make(0, WC_BUTTONW, kCopyCaption, BS_PUSHBUTTON | WS_TABSTOP, kIdDetailsCopy);
      make(0, WC_BUTTONW, kSaveCaption, BS_PUSHBUTTON | WS_TABSTOP, kIdDetailsSave);
      make(0, WC_BUTTONW, kCloseCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK);
      make(0, WC_STATICW, "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS | SS_CENTERIMAGE,
           kIdDetailsLog);
      if (!d->log.empty()) {
        SetDlgItemTextW(dlg, kIdDetailsLog, (WideFromUtf8("実行記録: ") + d->log).c_str());
      }
      SendMessageW(dlg, DM_SETDEFID, IDOK, 0);

      // Centred on the main window, a little smaller than it.
      RECT owner;
      GetWindowRect(GetWindow(dlg, GW_OWNER), &owner);
      const int w = TwipsToPixels(9600, d->dpi);
      const int h = TwipsToPixels(6600, d->dpi);
      SetWindowPos(dlg, nullptr, owner.left + (owner.right - owner.left - w) / 2,
                   owner.top + (owner.bottom - owner.top - h) / 2, w, h, SWP_NOZORDER);
      // The columns below are fitted to the list's client width, so the list must have its real
      // size by now. SetWindowPos sends WM_SIZE only when the size changes, hence the direct call.
      LayoutDetails(dlg, *d);

      // Each column as wide as its widest cell or its title needs, but for
      // the reason, which gets the rest: it is what the user reads.
      const int padding = CellPadding(d->dpi);
      std::array<int, DetailsList::kColumns> wanted;
      for (int c = 0; c < DetailsList::kColumns; ++c) {
        // Room for the sort arrow beside the title.
        wanted[static_cast<size_t>(c)] =
            StringWidth(list, DetailsList::ColumnTitle(c)) + 2 * padding;
      }
      // The reason column is left out, so its wanted width comes from its title alone.
      for (size_t i = 0; i < d->list->size(); ++i) {
        for (int c : {DetailsList::kFolder, DetailsList::kFile}) {
          wanted[static_cast<size_t>(c)] = std::max(
              wanted[static_cast<size_t>(c)], StringWidth(list, d->list->Cell(i, c)) + padding);
        }
      }
      // Kept for later resizes, where FitReasonColumn uses it as the lower limit. At 96 DPI 1800
      // twips are 120 pixels, so a title needing 62 still gives 120.
      d->least_reason = std::max(wanted[DetailsList::kReason], TwipsToPixels(1800, d->dpi));
      const std::array<int, DetailsList::kColumns> widths =
          DetailsList::ColumnWidths(ColumnRoom(list, d->dpi), wanted, d->least_reason);
      for (int c = 0; c < DetailsList::kColumns; ++c) {
        std::wstring title = WideFromUtf8(DetailsList::ColumnTitle(c));
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        col.pszText = title.data();
        col.iSubItem = c;
        col.cx = widths[static_cast<size_t>(c)];
        SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col));
      }
      // With LVS_OWNERDATA the list stores only this count and fetches the text through
      // LVN_GETDISPINFO.
      SendMessageW(list, LVM_SETITEMCOUNT, d->list->size(), 0);
      ShowSortArrows(list, *d->list);
      if (d->list->size() > 0) {
        // The first row gets the focus but is not selected: the arrow keys have a place to start,
        // and a copy made straight away still counts as having no selection.
        LVITEMW item = {};
        item.stateMask = LVIS_FOCUSED;
        item.state = LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
      }
      SetFocus(list);
      return FALSE;  // the focus is set
    }
    case WM_GETMINMAXINFO:
      if (d != nullptr) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        mm->ptMinTrackSize.x = TwipsToPixels(6000, d->dpi);
        mm->ptMinTrackSize.y = TwipsToPixels(3600, d->dpi);
        return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      if (d != nullptr) {
        // The layout comes first because the reason column is computed from the list's new width.
        LayoutDetails(dlg, *d);
        FitReasonColumn(GetDlgItem(dlg, kIdDetailsList), *d);
      }
      return TRUE;
    case WM_NOTIFY: {
      if (d == nullptr) return FALSE;
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr->idFrom != kIdDetailsList) return FALSE;
      HWND list = hdr->hwndFrom;
      if (hdr->code == LVN_GETDISPINFOW) {
        auto* di = reinterpret_cast<NMLVDISPINFOW*>(lp);
        if ((di->item.mask & LVIF_TEXT) != 0 && di->item.pszText != nullptr &&
            di->item.cchTextMax > 0 && di->item.iItem >= 0 &&
            static_cast<size_t>(di->item.iItem) < d->list->size()) {
          const std::wstring text =
              WideFromUtf8(d->list->Cell(static_cast<size_t>(di->item.iItem), di->item.iSubItem));
          // Room is kept for the NUL: a buffer of 260 takes at most 259 characters, and a longer
          // text is cut.
          const size_t n = std::min(text.size(), static_cast<size_t>(di->item.cchTextMax - 1));
          std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), di->item.pszText);
          di->item.pszText[n] = L'\0';
        }
        return TRUE;
      }
      if (hdr->code == LVN_GETINFOTIPW) {
        auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lp);
        if (tip->pszText == nullptr || tip->cchTextMax <= 0) return TRUE;
        std::wstring text;
        if (tip->iItem >= 0 && static_cast<size_t>(tip->iItem) < d->list->size()) {
          const size_t row = static_cast<size_t>(tip->iItem);
          // Uses the same sum as the initial column widths, so a column exactly as wide as its
          // text needs is not marked as cut. At 96 DPI the padding is 16: a text of 95 needs 111
          // and is cut in a column of 100.
          std::array<bool, DetailsList::kColumns> cut;
          for (int c = 0; c < DetailsList::kColumns; ++c) {
            const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
            cut[static_cast<size_t>(c)] =
                StringWidth(list, d->list->Cell(row, c)) + CellPadding(d->dpi) > width;
          }
          text = WideFromUtf8(d->list->TipText(row, cut));
        }
        // In place of the row's first cell, which the list offers as the tip.
        const size_t n = std::min(text.size(), static_cast<size_t>(tip->cchTextMax - 1));
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), tip->pszText);
        tip->pszText[n] = L'\0';
        return TRUE;
      }
      if (hdr->code == LVN_COLUMNCLICK) {
        d->list->SortBy(reinterpret_cast<NMLISTVIEW*>(lp)->iSubItem);
        // A selection of rows means other rows in the new order.
        LVITEMW none = {};
        none.stateMask = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&none));
        // Runs after SortBy, as it reads the sort column and direction from the list.
        ShowSortArrows(list, *d->list);
        // The row count is unchanged, so the control cannot tell that its rows now hold other
        // text. The repaint makes it ask for the cells again.
        InvalidateRect(list, nullptr, TRUE);
        return TRUE;
      }
      if (hdr->code == LVN_KEYDOWN && GetKeyState(VK_CONTROL) < 0) {
        const WORD key = reinterpret_cast<NMLVKEYDOWN*>(lp)->wVKey;
        if (key == 'A') SelectAll(list);
        // Sent as a click of the copy button, so the key and the button share one path, including
        // its error message.
        if (key == 'C') SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(kIdDetailsCopy, BN_CLICKED), 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (d == nullptr) return FALSE;
      switch (LOWORD(wp)) {
        case IDOK:
        // Esc and the caption's close box arrive as IDCANCEL and close the dialog just as the
        // button does.
        case IDCANCEL:
          EndDialog(dlg, LOWORD(wp));
          return TRUE;
        case kIdDetailsCopy: {
          const std::string text = d->list->CopyText(SelectedRows(GetDlgItem(dlg, kIdDetailsList)));
          if (!CopyToClipboard(dlg, WideFromUtf8(text))) {
            MessageBoxW(dlg, WideFromUtf8("クリップボードにコピーできませんでした。").c_str(),
                        WideFromUtf8(kDetailsTitle).c_str(), MB_OK | MB_ICONEXCLAMATION);
          }
          return TRUE;
        }
        case kIdDetailsSave: {
          // Serves both ways: it offers the suggested name and receives the chosen path. The
          // initializer zeroes the rest, so the copied name ends in a NUL.
          wchar_t path[MAX_PATH * 4] = L"";
          const std::wstring name = WideFromUtf8("変換の詳細.csv");
          std::copy(name.begin(), name.end(), path);
          // Two texts, each ending in a NUL, then one more.
          const std::wstring filter = WideFromUtf8("CSV ファイル (*.csv)") + L'\0' + L"*.csv" +
                                      L'\0' + WideFromUtf8("すべてのファイル") + L'\0' + L"*.*" +
                                      L'\0';
          const std::wstring title = WideFromUtf8("詳細を保存");
          OPENFILENAMEW ofn = {};
          ofn.lStructSize = sizeof ofn;
          ofn.hwndOwner = dlg;
          ofn.lpstrFilter = filter.c_str();
          ofn.lpstrFile = path;
          ofn.nMaxFile = static_cast<DWORD>(std::size(path));
          ofn.lpstrDefExt = L"csv";
          ofn.lpstrTitle = title.c_str();
          // OFN_NOCHANGEDIR keeps browsing in the save dialog from changing the current directory
          // of the whole process.
          ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
          // Cancelling returns false, and nothing is written.
          if (GetSaveFileNameW(&ofn)) {
            Status s = (*d->save)(Utf8FromWide(path));
            // A failed save is reported and the details dialog stays open, so the user can pick
            // another path.
            if (!s.ok()) {
              MessageBoxW(dlg, WideFromUtf8(s.ToString()).c_str(),
                          WideFromUtf8(kDetailsTitle).c_str(), MB_OK | MB_ICONEXCLAMATION);
            }
          }
          return TRUE;
        }
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

// Blocks until the dialog has closed while still pumping messages, so the owner's window procedure
// keeps running. A non-null *shown is how ShowFailureDetails refuses to open a second dialog.
void ShowDetailsDialog(HINSTANCE instance, HWND owner, HFONT font, UINT dpi, DetailsList* list,
                       const std::string& run_log,
                       const std::function<Status(const std::string& path)>& save, HWND* shown) {
  // A dialog of no controls of its own: they are made when it opens, at the
  // window's DPI and in its font.
  alignas(DWORD) WORD buffer[32] = {};
  // The zeroed words after the header read as no menu, the standard dialog class and an empty
  // title, and the zero control count means no items follow. The template must be DWORD aligned.
  auto* t = reinterpret_cast<DLGTEMPLATE*>(buffer);
  // A sizing border rather than a dialog's modal frame: the dialog is
  // resized as a window is, the list and its reason column following.
  t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  // In dialog units, and only a starting size: WM_INITDIALOG sets the real one in twips at the
  // window's DPI.
  t->cx = 400;
  t->cy = 250;
  // Lives on this stack frame, which outlasts the dialog because the next call returns only after
  // it has ended.
  DetailsDialog d = {instance, list, WideFromUtf8(run_log), font, dpi, &save, shown};
  DialogBoxIndirectParamW(instance, t, owner, DetailsProc, reinterpret_cast<LPARAM>(&d));
  *shown = nullptr;
}

}  // namespace ver4
