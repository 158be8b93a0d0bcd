#include "framework/tray_icon.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/code_units.h"

namespace framework {

namespace {

// The tip of a notification-area icon holds at most 127 characters with its
// terminating zero.
constexpr qsizetype kTipLimit = 126;

// The toolkit's own test for a tray of the StatusNotifier kind, which decides
// whether its icon is an item on the session bus: a watcher that knows a host.
bool StatusNotifierHostRegistered() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher)) return false;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

}  // namespace

TrayIcon::TrayIcon(std::function<void(int kind)> on_event)
    : icon_(new QSystemTrayIcon(this)),
      on_event_(std::move(on_event)),
      status_notifier_(StatusNotifierHostRegistered()) {
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                int kind = 0;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    // A StatusNotifier tray activates its item once, on a
                    // click or a double-click as the tray sees fit: that is
                    // the double-click of an embedded icon.
                    kind = status_notifier_ ? kTrayIconDoubleClick : kTrayIconClick;
                    break;
                case QSystemTrayIcon::DoubleClick:
                    kind = kTrayIconDoubleClick;
                    break;
                case QSystemTrayIcon::Context:
                    kind = kTrayIconContext;
                    break;
                default:
                    return;
                }
                if (!on_event_) return;
                if (!status_notifier_) {
                    on_event_(kind);
                    return;
                }
                // The tray's call is answered first: a menu shown from
                // within it would hold the answer until the menu closes.
                QTimer::singleShot(0, this, [this, kind] { on_event_(kind); });
            });
}

TrayIcon::~TrayIcon() { icon_->hide(); }

void TrayIcon::set(const QIcon& icon, const QString& tip) {
    if (icon.isNull()) {
        icon_->hide();
        return;
    }
    icon_->setIcon(icon);
    icon_->setToolTip(platform::CutToCodeUnits(tip, kTipLimit));
    icon_->show();
}

bool TrayIcon::show_balloon(const QString& title, const QString& text, int timeout_ms) {
    if (!icon_->isVisible()) return false;
    // On a StatusNotifier tray the item asks for attention while the
    // message shows, with the message's icon in place of its own; with the
    // information icon (a theme name many trays lack) the tray showed a
    // placeholder for the message's 10 s.
    if (status_notifier_)
        icon_->showMessage(title, text, icon_->icon(), timeout_ms);
    else
        icon_->showMessage(title, text, QSystemTrayIcon::Information, timeout_ms);
    return true;
}

void TrayIcon::attach_menu(std::unique_ptr<QMenu> menu, std::function<void(int)> on_command) {
    if (!status_notifier_ || !menu) return;
    for (QAction* action : menu->findChildren<QAction*>()) {
        const int command = action->data().toInt();
        if (command == 0 || action->menu()) continue;
        connect(action, &QAction::triggered, this, [on_command, command] { on_command(command); });
    }
    icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace framework
