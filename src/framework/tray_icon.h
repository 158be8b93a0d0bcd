#pragma once
// The notification-area icon of a form.

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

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

    /// A balloon message on the icon with the information sign, for timeout_ms,
    /// shown once an embedding tray has docked the icon (a desktop notification
    /// with the program's icon on a StatusNotifier tray). False when the icon
    /// is not shown (the message needs an icon to sit on).
    bool show_balloon(const QString& title, const QString& text, int timeout_ms);

    /// On a tray of the StatusNotifier kind, makes menu the icon's own menu,
    /// which the tray shows itself; on_command receives the command number
    /// of the item chosen there. Elsewhere nothing changes (the owner shows
    /// its menu on the context event).
    void attach_menu(std::unique_ptr<QMenu> menu, std::function<void(int command)> on_command);

    /// True when the desktop has a notification area to hold icons.
    static bool Available();

private:
    // Shows the pending balloon once the tray has docked the icon, or once
    // it has waited long enough.
    void show_balloon_once_docked();
    // Watches the balloon the toolkit has just shown, to let its fonts go
    // each time it has been painted and once it has closed.
    void watch_balloon();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QSystemTrayIcon* icon_;
    std::function<void(int)> on_event_;
    // The tray is a StatusNotifier host on the session bus (the toolkit's
    // icon is then an item on the bus, not a window the tray embeds).
    bool status_notifier_;
    std::unique_ptr<QMenu> menu_;
    struct Balloon {
        QString title;
        QString text;
        int timeout_ms = 0;
    };
    Balloon balloon_;
    QTimer* balloon_timer_ = nullptr;
    int balloon_waited_ms_ = 0;
};

}  // namespace framework
