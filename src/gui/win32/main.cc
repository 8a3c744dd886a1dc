// ver4conv-gui.exe: the converter's window.
//   ver4conv-gui.exe [FOLDER]   (a folder dropped on the program's icon too)
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "app/converter.h"
#include "app/run_log.h"
#include "gui/win32/main_window_win32.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/wide_text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The folder picker is a COM object, so COM has to be ready on this thread before the window
  // opens.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc = {sizeof icc,
                              ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);

  std::string folder;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv != nullptr) {
    // argv[0] is the program itself; arguments after the first are ignored.
    if (argc > 1) folder = ver4::Utf8FromWide(argv[1]);
    LocalFree(argv);
  }

  ver4::FileSystem* fs = ver4::RealFileSystem();
  ver4::Converter converter(fs);
  converter.set_run_log(ver4::RunLog::DefaultPath(fs));
  int status = 0;
  {
    // The inner scope ends the window, and with it the worker thread, before COM is shut down and
    // before the converter goes.
    ver4::Win32MainWindow window(instance, &converter, ver4::RealDrives());
    if (window.Open(folder, show)) {
      MSG msg;
      // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.PreTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    } else {
      status = 1;
    }
  }
  CoUninitialize();
  return status;
}
