/*
 * Wraps one QSystemTrayIcon and passes its clicks to a callback as the program's event kinds.
 * Whether the icon is visible is the state that links the methods: set() shows or hides it, and
 * show_balloon() works only while it is shown.
 */
#include "framework/tray_icon.h"

#include <QSystemTrayIcon>

#include "platform/code_units.h"

namespace framework {

namespace {

// The tip of a notification-area icon holds at most 127 characters with its
// terminating zero.
constexpr qsizetype kTipLimit = 126;

}  // namespace

// The Qt icon is a child of this object, which frees it; the callback is stored and may be empty.
TrayIcon::TrayIcon(std::function<void(int kind)> on_event)
    : icon_(new QSystemTrayIcon(this)), on_event_(std::move(on_event)) {
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                int kind = 0;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    kind = kTrayIconClick;
                    break;
                case QSystemTrayIcon::DoubleClick:
                    kind = kTrayIconDoubleClick;
                    break;
                case QSystemTrayIcon::Context:
                    kind = kTrayIconContext;
                    break;
                default:
                    // Reasons without a kind, such as a middle click, end here before the
                    // callback.
                    return;
                }
                if (on_event_) on_event_(kind);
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
    icon_->showMessage(title, text, QSystemTrayIcon::Information, timeout_ms);
    return true;
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace framework
