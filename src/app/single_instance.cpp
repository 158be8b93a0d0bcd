/*
 * Lets one instance run, decided by a lock on the tag. An instance that fails to get it shows a
 * timed message, looks up a process by the program's file name, raises that process's window and
 * ends. The window search polls, because a window may appear only after the search began.
 */
#include "app/single_instance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include "app/log.h"
#include "framework/message_box.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

QWidget* WidgetOfHandle(platform::WindowHandle handle) {
    if (!handle) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // internalWinId() is 0 for a widget without a native window; winId() would create one.
        if (w->internalWinId() && static_cast<platform::WindowHandle>(w->internalWinId()) == handle)
            return w;
    }
    return nullptr;
}

}  // namespace

quint32 find_process_by_file_name(const QString& file_name) {
    for (const platform::ProcessEntry& p : platform::ListProcesses()) {
        if (p.file_name.compare(file_name, Qt::CaseInsensitive) == 0) return p.pid;
    }
    return 0;
}

platform::WindowHandle find_visible_process_window(quint32 pid, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    // The limit is checked before each pass, so a limit of 0 finds nothing.
    while (clock.elapsed() < limit_ms) {
        const QList<platform::TopLevelWindow> windows = platform::ListTopLevelWindows();
        // The server lists bottom to top; the search goes from the top.
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            if (it->visible && it->pid == pid) return it->window;
        }
        // One listing is a round trip to the X server; a short pause between
        // passes keeps the poll from flooding it.
        QThread::msleep(5);
    }
    return 0;
}

int show_timed_message(const QString& text, const QString& title) {
    // A process without a visible window waits the full second here, and the box then gets no
    // owner.
    const platform::WindowHandle owner =
        find_visible_process_window(platform::CurrentProcessId(), 1000);
    return framework::ShowMessageBox(WidgetOfHandle(owner), text, title,
                                     framework::MessageBoxType::Ok, 5000);
}

void ensure_single_instance(const QString& tag, const QString& message) {
    if (platform::AcquireInstanceLock(tag)) return;
    qCInfo(LogApp) << "another instance runs: this one ends";

    show_timed_message(message, QStringLiteral("友情提醒"));
    const quint32 pid = find_process_by_file_name(platform::ProgramFileName());
    if (pid) {
        const platform::WindowHandle window = find_visible_process_window(pid, 100);
        if (window) platform::RaiseTopmost(window);
    }
    // The later instance must not get back into start(), whose next steps clear away update files
    // that the first instance may be using.
    platform::EndProcessNow(0);
}
