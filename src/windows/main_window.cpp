#include "windows/main_window.h"

#include <QRect>
#include <QStringList>

#include "framework/browser_control.h"
#include "framework/resources.h"
#include "framework/tray_icon.h"
#include "platform/desktop.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/environment_settings.h"
#include "util/program_files.h"
#include "util/restart.h"
#include "util/text.h"
#include "windows/log.h"
#include "windows/private_profile.h"
#include "windows/tray_menu.h"
#include "windows/tray_tool.h"

namespace {

constexpr QStringView kPositionSection = u"位置";
constexpr QStringView kKeyX = u"x";
constexpr QStringView kKeyY = u"y";
constexpr int kBrowserOuterWidth = 900;
constexpr int kBrowserOuterHeight = 580;
// A program whose engine keeps failing restarts no more often than this.
constexpr auto kEngineRestartSpan = std::chrono::minutes(10);

qint64 TaskbarHeight() {
    const platform::Rect bar = platform::TaskbarRect();
    return qint64(bar.bottom) - bar.top;
}

}  // namespace

QString SettingsFilePath() {
    const QString folder = platform::ProgramDirectory();
    if (folder.isEmpty()) return QString();
    return folder + platform::PathSeparator() + program_files::kSettingsFile.toString();
}

rg_my_main_window::rg_my_main_window() {
    set_title(QStringLiteral("我的主窗口"));
    set_client_size(48, 48);
    set_frameless(true);
    set_resizable(false);
    set_minimize_box(false);
    set_maximize_box(false);
    set_close_box(false);
    set_always_on_top(true);
    set_drag_by_body(true);
    set_icon(resource_numbers::kProgramIcon);
    set_background_picture(
        framework::LoadResourceBytes(resource_numbers::kLogo, framework::kResourceRcData));

    events.created = [this] { on_created(); };
    events.destroyed = [this] { save_position(); };
    events.moved = [this] { keep_on_screen(); };
    events.left_double_click = [this] { toggle_browser_window(); };
    events.right_button_up = [this](QPoint) {
        show_menu<rg_CaiChanLei>(framework::MenuPlacement::Window);
    };
    events.tray_icon_event = [this](int kind) { on_tray_icon_event(kind); };
    events.menu_command = [this](int command) { on_menu_command(command); };
    framework::SetBrowserEngineFailedHandler(
        [this](const QString& why) { on_browser_engine_failed(why); });
}

rg_my_main_window::~rg_my_main_window() { framework::SetBrowserEngineFailedHandler(nullptr); }

void rg_my_main_window::on_created() {
    rg_class_TuoPan tool;
    if (is_open()) {
        set_tray_icon(framework::LoadIcon(resource_numbers::kTrayIcon),
                      QStringLiteral("体彩R27桌面版"));
        set_tray_icon_menu<rg_CaiChanLei>();
        if (!tool.notification_area_found())
            qCWarning(LogWindows) << "no notification area on this desktop: no tray icon and no"
                                     " balloon; the logo's menu holds the commands";
    }
    if (is_open())
        tool.show_balloon(*this, QStringLiteral("提示"), QStringLiteral("体彩R27桌面版启动成功!"));

    // Two moves, each keeping the other edge; each one runs keep_on_screen.
    const QString path = SettingsFilePath();
    const int x =
        DecimalTextToInt(ReadProfileString(path, kPositionSection.toString(), kKeyX.toString()));
    move_to(x, outer_rect().top());
    const int y =
        DecimalTextToInt(ReadProfileString(path, kPositionSection.toString(), kKeyY.toString()));
    move_to(outer_rect().left(), y);

    tool.sweep_notification_area();
}

void rg_my_main_window::save_position() {
    const QRect rect = outer_rect();
    const QString path = SettingsFilePath();
    if (!is_open() || path.isEmpty()) return;
    const bool x_saved = WriteProfileString(path, kPositionSection.toString(), kKeyX.toString(),
                                            QString::number(rect.left()));
    const bool y_saved = WriteProfileString(path, kPositionSection.toString(), kKeyY.toString(),
                                            QString::number(rect.top()));
    if (!x_saved || !y_saved) qCWarning(LogWindows) << "position not saved:" << path;
}

void rg_my_main_window::save_position_and_restart() {
    // The restart ends the process without closing the window, so nothing
    // else saves the position a drag gave the logo.
    save_position();
    RestartSelf();
}

void rg_my_main_window::keep_on_screen() {
    if (!is_open()) return;
    const QRect rect = outer_rect();
    const QSize screen = platform::PrimaryScreenSize();
    // Without a screen size (no X display to ask) every rule would push the
    // logo off the screen; it stays where it is instead.
    if (screen.isEmpty()) return;
    // 64-bit sums: a saved position may be any 32-bit number. The size is
    // taken from the edges modulo 2^32: at such a position the rectangle's
    // far edge has wrapped, and QRect's own width() and height() overflow.
    const auto extent = [](int first, int last) {
        return qint64(quint32(last) - quint32(first) + 1u);
    };
    const qint64 width = extent(rect.left(), rect.right());
    const qint64 height = extent(rect.top(), rect.bottom());
    qint64 left = rect.left();
    qint64 top = rect.top();
    if (top + TaskbarHeight() > screen.height()) {
        // Only the top edge is tested; the new place puts the whole window
        // just above the taskbar.
        top = qint64(screen.height()) - TaskbarHeight() - height;
    }
    if (left <= 0) left = 0;
    if (left + width >= screen.width()) left = qint64(screen.width()) - width;
    if (left != rect.left() || top != rect.top())
        move_to(static_cast<int>(left), static_cast<int>(top));
}

int rg_my_main_window::toggle_browser_window() {
    if (browser_window.is_open()) {
        browser_window.post_close();
        browser_open = 0;
        return 0;
    }
    browser_window.open(kBrowserOuterWidth, kBrowserOuterHeight);
    browser_open = 1;
    return 1;
}

void rg_my_main_window::on_browser_engine_failed(const QString& why) {
    const auto now = std::chrono::steady_clock::now();
    if (engine_restarted_at_ && now - *engine_restarted_at_ < kEngineRestartSpan) {
        if (!engine_restart_refusal_logged_) {
            engine_restart_refusal_logged_ = true;
            qCWarning(LogWindows).noquote()
                << "the web engine can start no page renderer:" << why
                << "- a restart for it was made or tried less than 10 minutes ago, so the"
                   " program does not again now: the browser window stays on its loading page,"
                   " asking for the identity";
        }
        return;
    }
    engine_restarted_at_ = now;
    engine_restart_refusal_logged_ = false;
    const bool browser = browser_window.is_open();
    qCWarning(LogWindows).noquote()
        << "the web engine can start no page renderer:" << why << "- the program restarts itself"
        << (browser ? "and opens the browser window again" : "");
    save_position();
    QStringList arguments{QStringLiteral("--engine-restart")};
    if (browser) arguments << QStringLiteral("--open-browser");
    // The engine's helpers would outlive the process that ends at once.
    RestartSelf(arguments, [] { framework::EndBrowserEngineHelpers(); });
    qCWarning(LogWindows) << "the program cannot restart itself (its restart script was not "
                             "written or not started): the browser window stays on its "
                             "loading page, asking for the identity";
}

void rg_my_main_window::on_tray_icon_event(int kind) {
    if (kind == framework::kTrayIconDoubleClick) {
        toggle_browser_window();
    } else if (kind == framework::kTrayIconContext) {
        show_menu<rg_CaiChanLei>(framework::MenuPlacement::TrayIcon);
    }
}

void rg_my_main_window::on_menu_command(int command) {
    switch (command) {
    case kCommandExit:
        save_position();
        // At once: no window is destroyed, so nothing saves a second time.
        platform::EndProcessNow(0);
    case kCommandMaintenanceStation: {
        const QString address = environment_settings::MaintenanceServer();
        if (!platform::OpenWithDefaultHandler(address) && !platform::OpenWithHtmlHandler(address))
            qCWarning(LogWindows) << "maintenance station not opened:" << address;
        break;
    }
    case kCommandRestart:
        save_position_and_restart();
        break;
    default:
        // 离线付款码 and anything else: nothing is attached.
        break;
    }
}
