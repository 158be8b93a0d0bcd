#pragma once
// The notification-area icon of a form.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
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

    /// On a tray of the StatusNotifier kind, makes menu the icon's own menu,
    /// which the tray shows itself; on_command receives the command number
    /// of the item chosen there. Elsewhere nothing changes (the owner shows
    /// its menu on the context event).
    void attach_menu(std::unique_ptr<QMenu> menu, std::function<void(int command)> on_command);

    /// True when the desktop has a notification area to hold icons.
    static bool Available();

private:
    QSystemTrayIcon* icon_;
    std::function<void(int)> on_event_;
    // The tray is a StatusNotifier host on the session bus (the toolkit's
    // icon is then an item on the bus, not a window the tray embeds).
    bool status_notifier_;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace framework
