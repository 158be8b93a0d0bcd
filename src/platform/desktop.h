#pragma once
// Top-level windows, monitors and the work area of the desktop (X11 here).

#include <QList>
#include <QSize>
#include <QString>

namespace platform {

/// A top-level window of the desktop; 0 stands for no window.
using WindowHandle = quint64;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct TopLevelWindow {
    WindowHandle window = 0;
    quint32 pid = 0;
    quint32 thread_id = 0;
    QString title;       // at most 255 UTF-16 code units
    QString class_name;  // at most 259 UTF-16 code units
    bool visible = false;
};

/// Every top-level window in the window manager's stacking order, bottom to
/// top as the server reports it. Empty when there is no display.
QList<TopLevelWindow> ListTopLevelWindows();

/// Shows the window in its normal state: mapped, not minimised or maximised,
/// and activated.
bool ShowWindowNormal(WindowHandle window);

/// Brings a window of another process forward without activating it: shows it
/// when hidden, restores it when minimised, and keeps it above other windows.
bool RaiseTopmost(WindowHandle window);

/// Outer rectangle (frame included) of a window in screen coordinates.
bool GetWindowRect(WindowHandle window, Rect* out);

/// Moves and sizes a window so that its outer rectangle is (x, y, width, height).
bool MoveWindow(WindowHandle window, int x, int y, int width, int height);

/// Full rectangles of the monitors in the server's order.
QList<Rect> ListMonitors();

/// Size of the primary screen in pixels.
QSize PrimaryScreenSize();

/// The taskbar band: the part of the primary screen below the work area.
/// All zero when the desktop has no panel at the bottom.
Rect TaskbarRect();

}  // namespace platform
