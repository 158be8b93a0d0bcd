#include "framework/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEvent>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "framework/log.h"
#include "platform/code_units.h"
#include "platform/memory.h"

namespace framework {

namespace {

// The tip of a notification-area icon holds at most 127 characters with its
// terminating zero.
constexpr qsizetype kTipLimit = 126;

// How often and how long a balloon waits for an embedding tray to dock the icon.
constexpr int kDockPollMs = 50;
constexpr int kDockWaitMs = 3000;

// The toolkit's own test for a tray of the StatusNotifier kind, which decides
// whether its icon is an item on the session bus: a watcher that knows a host.
bool StatusNotifierHostRegistered() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher)) return false;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

// The desktop's notification service, which shows a StatusNotifier item's
// messages: running, or started by the bus when it is first called.
bool NotificationServiceAvailable() {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return false;
    if (bus->isServiceRegistered(service)) return true;
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(service);
}

// The balloon's text is the program's only Chinese text drawn by the toolkit
// at start: it brings in two faces of a CJK font (regular and bold, each a
// font file of tens of megabytes, megabytes of FreeType and shaping tables
// on the heap) beside the default ones. The toolkit keeps every face it has
// loaded in its font cache for as long as the process lives, so once the
// balloon has been drawn the cache is let go, with the memory it held; a
// later drawing (the balloon's own repaint, a menu, a message box) loads
// what it needs again, in a few milliseconds.
void ReleaseFonts() {
    QFont::cleanup();
    platform::ReleaseFreeMemory();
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
    // Picture and tip are set before show(), so the icon does not appear without them.
    icon_->setIcon(icon);
    icon_->setToolTip(platform::CutToCodeUnits(tip, kTipLimit));
    icon_->show();
}

bool TrayIcon::show_balloon(const QString& title, const QString& text, int timeout_ms) {
    if (!icon_->isVisible()) return false;
    if (!status_notifier_) {
        // A tray that embeds icons docks a new one a moment after it is
        // shown; until then the icon is a window of its own at the screen's
        // origin, and the balloon would point there (fluxbox). The balloon
        // waits for the icon's place, for a bounded time.
        balloon_ = {title, text, timeout_ms};
        balloon_waited_ms_ = 0;
        if (!balloon_timer_) {
            balloon_timer_ = new QTimer(this);
            balloon_timer_->setInterval(kDockPollMs);
            connect(balloon_timer_, &QTimer::timeout, this, [this] { show_balloon_once_docked(); });
        }
        show_balloon_once_docked();
        return true;
    }
    // On a StatusNotifier tray the item asks for attention while the
    // message shows, with the message's icon in place of its own; with the
    // information icon (a theme name many trays lack) the tray showed a
    // placeholder for the message's 10 s. The message itself is a desktop
    // notification.
    if (!NotificationServiceAvailable())
        qCWarning(LogFramework) << "tray icon: no notification service on the session bus;"
                                   " the balloon is not shown";
    icon_->showMessage(title, text, icon_->icon(), timeout_ms);
    return true;
}

void TrayIcon::show_balloon_once_docked() {
    if (!icon_->isVisible()) {
        balloon_timer_->stop();
        return;
    }
    const QRect place = icon_->geometry();
    const bool docked = place.isValid() && !place.topLeft().isNull();
    if (!docked && balloon_waited_ms_ < kDockWaitMs) {
        balloon_waited_ms_ += kDockPollMs;
        if (!balloon_timer_->isActive()) balloon_timer_->start();
        return;
    }
    balloon_timer_->stop();
    if (!docked)
        qCWarning(LogFramework) << "tray icon: the tray has not docked the icon after"
                                << kDockWaitMs
                                << "ms; the balloon is shown where the toolkit places it";
    icon_->showMessage(balloon_.title, balloon_.text, QSystemTrayIcon::Information,
                       balloon_.timeout_ms);
    watch_balloon();
}

void TrayIcon::watch_balloon() {
    // The toolkit's balloon is a top-level widget of its own, made anew for
    // every message (the one before it is gone by then).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QBalloonTip")) continue;
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [] { ReleaseFonts(); });
    }
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // After the paint, from the event loop: the paint's own text layouts
    // hold the faces until it has ended.
    if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [] { ReleaseFonts(); });
    return QObject::eventFilter(watched, event);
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
