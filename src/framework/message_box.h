#pragma once
// Modal message boxes with an owner and an optional time-out.

#include <QString>

class QWidget;

namespace framework {

enum class MessageBoxType { Ok, YesNo };

/// Results as the program compares them.
enum MessageBoxResult : int {
    kMessageBoxNone = 0,  // no box could be shown
    kMessageBoxOk = 1,
    kMessageBoxYes = 6,
    kMessageBoxNo = 7,
    kMessageBoxTimedOut = 32000,
};

/// Shows a modal box owned by owner (nullptr: none) and waits until it is
/// closed, processing events meanwhile. A positive timeout_ms closes it by
/// itself after that time (precise timer) with kMessageBoxTimedOut. The
/// keyboard focus returns to the widget that had it, if it still exists.
/// kMessageBoxNone when the box went with its owner's window before anyone
/// answered it (the session ended meanwhile).
int ShowMessageBox(QWidget* owner, const QString& text, const QString& title, MessageBoxType type,
                   int timeout_ms = 0);

}  // namespace framework
