#pragma once
// Top-level windows, monitors and the work area of the desktop (X11 here).

#include <QList>
#include <QSize>
#include <QString>
#include <memory>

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
    /// The client window (what a toolkit reports as its window id), never the
    /// frame a window manager draws around it.
    WindowHandle window = 0;
    /// _NET_WM_PID, else the process the X server knows for the window's
    /// client (X-Resource extension, local clients only); 0 when unknown.
    quint32 pid = 0;
    /// Always 0: X does not record which thread created a window.
    quint32 thread_id = 0;
    /// _NET_WM_NAME, else WM_NAME; empty for an untitled window. At most 255
    /// UTF-16 code units; a surrogate pair cut at the limit is dropped whole.
    QString title;
    /// The class part (second string) of WM_CLASS, at most 259 UTF-16 code
    /// units; empty without WM_CLASS.
    QString class_name;
    /// Shown, a minimised window included; false only for a withdrawn
    /// (hidden) window.
    bool visible = false;
};

/// True when the X display that DISPLAY names accepts a connection.
bool XDisplayAnswers();

/// True when OpenGL on the display can render in hardware: the X server
/// offers direct rendering (DRI3 or DRI2, which Mesa's drivers use, or
/// NVIDIA's own GLX). Without it every GL call runs on the CPU (Mesa's
/// llvmpipe: Xvfb, a server without a GPU driver). False without a display.
bool OpenGlRendersInHardware();

/// Every top-level window, bottom to top. Empty when there is no display.
/// With an EWMH window manager: first the withdrawn (hidden) top-level
/// windows that have a title (unmapped root children the window manager does
/// not manage, in the server's order), then the windows it manages in its
/// stacking order (_NET_CLIENT_LIST_STACKING); without one, the root's
/// children. A window destroyed while the list is read is left out; a server
/// that goes away gives the empty list.
QList<TopLevelWindow> ListTopLevelWindows();

/// The same windows in the same order as ListTopLevelWindows, with only
/// window, title and visible filled (pid 0, class_name empty): for a search
/// by title, which then costs fewer requests to the server.
QList<TopLevelWindow> ListTopLevelWindowTitles();

/// ListTopLevelWindowTitles asked for ahead, for a caller that waits on
/// something else meanwhile: the constructor sends the list's first requests
/// to the X server and returns at once, without a thread; take() reads their
/// replies (arrived meanwhile) and gives the windows as they were when the
/// server handled those requests, as ListTopLevelWindowTitles would have
/// given them then (a title changed since may show already). A request never
/// taken is dropped at destruction. When the connection was lost or replaced
/// meanwhile, take() lists anew.
class PendingWindowTitles {
public:
    PendingWindowTitles();
    ~PendingWindowTitles();
    PendingWindowTitles(const PendingWindowTitles&) = delete;
    PendingWindowTitles& operator=(const PendingWindowTitles&) = delete;

    /// The list; a second call lists anew.
    QList<TopLevelWindow> take();

    struct Requests;

private:
    std::unique_ptr<Requests> requests_;
};

/// Shows the window in its normal state: mapped, not minimised or maximised,
/// and activated. False when there is no display or no such window.
bool ShowWindowNormal(WindowHandle window);

/// Brings a window of another process forward without activating it: shows it
/// when hidden, restores it when minimised, and keeps it above other windows
/// (_NET_WM_STATE_ABOVE). False when there is no display or no such window.
bool RaiseTopmost(WindowHandle window);

/// Has a framed window offer neither minimise nor maximise, and still move,
/// resize and close, whatever window manager runs: the Motif hints say so to
/// those that honour them (mutter, xfwm4, kwin, icewm, fluxbox); under
/// openbox, which does not, the window becomes of the toolbar type, for which
/// it offers neither (its panels then show no task button for it). Must be
/// called before the window is first mapped; the window manager reads it
/// when it takes the window on. False when there is no display or no such
/// window.
bool OfferNoMinimizeMaximize(WindowHandle window);

/// Outer rectangle (frame included) of a window in screen coordinates.
/// False, and *out all zero, when there is no display or no such window.
bool GetWindowRect(WindowHandle window, Rect* out);

/// Moves and sizes a window so that its outer rectangle is (x, y, width, height).
/// Waits briefly until the window manager has done it, so that GetWindowRect
/// right afterwards sees the new rectangle. False when there is no display or
/// no such window.
bool MoveWindow(WindowHandle window, int x, int y, int width, int height);

/// Full rectangles of the monitors in the server's order: the RandR 1.5
/// monitors, else the lit CRTCs, else the whole screen. Empty when there is
/// no display.
QList<Rect> ListMonitors();

/// Size of the primary screen in pixels: the X screen, which spans all its
/// monitors. Empty when there is no display.
QSize PrimaryScreenSize();

/// The taskbar band: the part of the primary screen below the work area.
/// All zero when the desktop has no panel at the bottom.
Rect TaskbarRect();

}  // namespace platform
