#pragma once
// The notification-area tool: the start-up balloon and the sweep of icons
// left behind by ended programs.

#include <QString>

namespace framework {
class Form;
}

class rg_class_TuoPan {
public:
    /// Looks for the desktop's notification area.
    rg_class_TuoPan();

    /// True when a notification area was found at construction.
    bool notification_area_found() const { return notification_area_found_; }

    /// Shows a balloon on window's notification-area icon for 10 s with the
    /// information sign: title cut to 62 and text to 254 UTF-16 code units
    /// (a cut never leaves half of a surrogate pair behind). Nothing happens
    /// when the window has no icon. True when the balloon was handed over.
    bool show_balloon(framework::Form& window, const QString& title, const QString& text);

    /// Clears icons of ended programs from the notification area; nothing to
    /// do on this desktop (see the definition).
    void sweep_notification_area();

private:
    bool notification_area_found_ = false;
};
