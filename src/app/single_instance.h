#pragma once
// The guard that keeps one instance of the program running per user session.

#include <QString>

#include "platform/desktop.h"

/// Returns only in the first instance. A later instance shows message (closing
/// by itself after 5 s), brings the first instance's window forward and ends
/// the process with exit code 0 inside this call.
void ensure_single_instance(const QString& tag, const QString& message);

/// Shows text with title in a box that closes itself after 5 s; its result.
int show_timed_message(const QString& text, const QString& title);

/// The first process, in ascending id order, whose executable file name equals
/// file_name without regard to case; 0 when none.
quint32 find_process_by_file_name(const QString& file_name);

/// A visible top-level window of the process, searched from the top of the
/// stacking order until limit_ms have passed; 0 when none was found.
platform::WindowHandle find_visible_process_window(quint32 pid, int limit_ms);
