#include "platform/desktop.h"

namespace platform {

// TODO(x11): the xcb backend.
QList<TopLevelWindow> ListTopLevelWindows() { return {}; }
bool ShowWindowNormal(WindowHandle) { return false; }
bool RaiseTopmost(WindowHandle) { return false; }
bool GetWindowRect(WindowHandle, Rect*) { return false; }
bool MoveWindow(WindowHandle, int, int, int, int) { return false; }
QList<Rect> ListMonitors() { return {}; }
QSize PrimaryScreenSize() { return {}; }
Rect TaskbarRect() { return {}; }

}  // namespace platform
