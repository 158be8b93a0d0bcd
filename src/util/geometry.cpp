#include "util/geometry.h"

#include <mutex>

namespace {

// The one window list of the program; EnumerateWindows refills it each time.
// Windows may be listed from more than one thread, so the refill is
// guarded.
struct SharedWindows {
    std::mutex mutex;
    QList<Window_Info> list;
};

SharedWindows& SharedWindowList() {
    static SharedWindows shared;
    return shared;
}

}  // namespace

Window_Postion::Window_Postion(platform::WindowHandle window) {
    platform::Rect r;
    if (!platform::GetWindowRect(window, &r)) return;
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
    width = r.right - r.left;
    height = r.bottom - r.top;
}

void MoveWindowKeepSize(platform::WindowHandle window, int x, int y) {
    const Window_Postion now(window);
    if (x == -1) x = now.left;
    if (y == -1) y = now.top;
    // X repaints what a move uncovers by itself; there is no repaint flag.
    platform::MoveWindow(window, x, y, now.width, now.height);
}

void EnumerateMonitors(QList<Screen_Rect>& list) {
    for (const platform::Rect& r : platform::ListMonitors()) {
        list.append(Screen_Rect{r.left, r.top, r.right, r.bottom});
    }
}

QList<Window_Info> EnumerateWindows() {
    SharedWindows& shared = SharedWindowList();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    QList<Window_Info>& list = shared.list;
    list.clear();
    const QList<platform::TopLevelWindow> windows = platform::ListTopLevelWindows();
    for (auto w = windows.crbegin(); w != windows.crend(); ++w) {
        list.append(Window_Info{w->window, w->pid, w->thread_id, w->title, w->class_name});
    }
    return list;
}

QString IntToText(qint32 n) { return QString::number(n); }
