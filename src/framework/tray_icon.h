#pragma once
// The notification-area icon of a form.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;

namespace framework {

/// Kinds of notification-area icon event, as the forms handle them.
enum TrayIconEventKind : int {
    kTrayIconClick = 1,        // single left click
    kTrayIconDoubleClick = 2,  // left double-click
    kTrayIconContext = 3,      // right click or context-menu request
};

/// One icon in the desktop's notification area (the system tray).
class TrayIcon : public QObject {
public:
    /// on_event receives the kind of every click on the icon; other mouse
    /// actions (the middle button) raise nothing.
    explicit TrayIcon(std::function<void(int kind)> on_event);
    ~TrayIcon() override;

    /// Shows icon with tip (cut to 126 code units); a null icon removes the
    /// icon from the notification area.
    void set(const QIcon& icon, const QString& tip);

    /// A balloon message on the icon with the information sign, for timeout_ms.
    /// False when the icon is not shown (the message needs an icon to sit on).
    bool show_balloon(const QString& title, const QString& text, int timeout_ms);

    /// True when the desktop has a notification area to hold icons.
    static bool Available();

private:
    QSystemTrayIcon* icon_;
    std::function<void(int)> on_event_;
};

}  // namespace framework
