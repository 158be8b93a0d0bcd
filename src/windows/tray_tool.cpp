#include "windows/tray_tool.h"

#include "framework/form.h"
#include "framework/tray_icon.h"
#include "platform/code_units.h"

namespace {

constexpr qsizetype kBalloonTitleLimit = 62;
constexpr qsizetype kBalloonTextLimit = 254;
constexpr int kBalloonTimeoutMs = 10000;

}  // namespace

rg_class_TuoPan::rg_class_TuoPan() : notification_area_found_(framework::TrayIcon::Available()) {}

bool rg_class_TuoPan::show_balloon(framework::Form& window, const QString& title,
                                   const QString& text) {
    return window.show_tray_balloon(platform::CutToCodeUnits(title, kBalloonTitleLimit),
                                    platform::CutToCodeUnits(text, kBalloonTextLimit),
                                    kBalloonTimeoutMs);
}

void rg_class_TuoPan::sweep_notification_area() {
    // A tray icon here is a window of its owner that the tray host embeds
    // (XEmbed) or an entry the owner keeps on the session bus; either one
    // disappears together with the owner's connection, so a program that
    // ended through the exit or restart command leaves no icon behind and
    // there is nothing to sweep.
}
