#pragma once
// Window rectangles, monitor rectangles, the list of top-level windows, and
// decimal text of a number. Failures give zeros or an empty list.

#include <QList>
#include <QString>

#include "platform/desktop.h"

/// The rectangle of one window in screen coordinates, frame included. (The
/// name is spelled so.)
struct Window_Postion {
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
    qint32 width = 0;   // right minus left
    qint32 height = 0;  // bottom minus top

    Window_Postion() = default;
    /// The window's outer rectangle; all six fields 0 when it cannot be read
    /// (no display, no such window).
    explicit Window_Postion(platform::WindowHandle window);

    bool operator==(const Window_Postion&) const = default;
};

/// The full rectangle of one monitor (not its work area).
struct Screen_Rect {
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;

    bool operator==(const Screen_Rect&) const = default;
};

/// One top-level window as EnumerateWindows finds it.
struct Window_Info {
    platform::WindowHandle window = 0;
    quint32 process_id = 0;
    quint32 thread_id = 0;  // always 0 on X11, which does not record it
    QString title;          // at most 255 UTF-16 code units
    QString class_name;     // at most 259 UTF-16 code units

    bool operator==(const Window_Info&) const = default;
};

/// Moves the window so that its outer left edge is x and its top edge is y,
/// keeping its width and height; -1 keeps that edge where it is.
void MoveWindowKeepSize(platform::WindowHandle window, int x, int y);

/// Appends one rectangle per monitor to list, in the order the X server
/// reports the monitors (virtual-screen coordinates).
void EnumerateMonitors(QList<Screen_Rect>& list);

/// Refills the program-wide window list and returns a copy of it: every
/// top-level window in Z order from the top, the order in which callers look
/// for "the first" window (the server reports its stacking order bottom to
/// top; the list turns it round). UI thread only: two enumerations must not
/// overlap.
QList<Window_Info> EnumerateWindows();

/// Decimal text of n as the C format "%d": "-5", "0", "42".
QString IntToText(qint32 n);
