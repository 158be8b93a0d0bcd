#include "browser/browser_window.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "browser/log.h"
#include "browser/popup_window.h"
#include "framework/resources.h"
#include "net/program_proxy.h"
#include "platform/network_library.h"
#include "platform/paths.h"
#include "pos/pos_terminal.h"
#include "script/json_document.h"
#include "util/environment_settings.h"
#include "util/program_files.h"

namespace {

constexpr int kIdentityIntervalMs = 2000;
// How long the browser control waits, hidden, for the window manager to
// frame the new window before it shows at the size the window has then.
constexpr int kUnframedControlMs = 100;
// The outer size the main window opens this window with; pop-ups get it too.
constexpr int kPopupOuterWidth = 900;
constexpr int kPopupOuterHeight = 580;
constexpr QStringView kWebAppPath = u"/CL2.html";

// Files dropped on the window are accepted, so the desktop shows the drop as
// possible, and then ignored: nothing in the program handles them.
class DroppedFilesIgnored : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData() || !drop->mimeData()->hasUrls()) break;
            drop->acceptProposedAction();
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The web engine reaches the web application as the program's other fetches
// reach their servers: through the same proxy, trusting the same
// certificate authorities.
framework::BrowserNetwork WebAppNetwork() {
    framework::BrowserNetwork network;
    const std::optional<ProxyServer> proxy =
        ProgramProxyFor(environment_settings::WebAppServer(), environment_settings::Proxy());
    if (proxy) {
        network.proxy_host = proxy->host;
        network.proxy_port = proxy->port;
        network.proxy_user = proxy->user;
        network.proxy_password = proxy->password;
    }
    const platform::CaStore store = platform::SystemCaStore();
    network.ca_file = store.file;
    network.ca_folder = store.folder;
    return network;
}

bool IsWebApplication(const QString& address) {
    const QUrl url(address);
    const QUrl app(environment_settings::WebAppServer());
    const int default_port = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() == app.scheme() && url.host() == app.host() &&
           url.port(default_port) == app.port(default_port);
}

}  // namespace

rg_LiuLanQiChuangKou::rg_LiuLanQiChuangKou()
    : identity_timer(QStringLiteral("时钟1"), 101),
      browser(QStringLiteral("Edge浏览框1"), 102),
      bridge_({.identity_query =
                   [this](std::function<void(const QString&)> answer) {
                       identity_query_.start(std::move(answer));
                   },
               .set_title = [this](const QString& title) { set_title(title); },
               .serves =
                   [this](const framework::BrowserControl* control) {
                       return is_own_control(control);
                   }}) {
    set_title(QStringLiteral("体彩兑奖R27"));
    set_client_size(900, 580);
    set_resizable(true);
    set_close_box(true);
    set_minimize_box(true);
    set_maximize_box(true);
    set_always_on_top(true);
    set_icon(resource_numbers::kTrayIcon);
    set_accept_drops(true);

    identity_timer.set_designed_interval(kIdentityIntervalMs);
    browser.set_designed_geometry(0, 0, 901, 580);
    browser.settings.scripts_enabled = true;
    browser.settings.dev_tools_enabled = false;
    browser.settings.default_context_menus_enabled = false;
    browser.settings.default_background = QColor(0, 0, 0);
    browser.messages_at_once = true;  // the bridge copes (see PageBridge::receive)

    runtime_present = framework::BrowserRuntimePresent;
    installer_bytes = [](int resource) {
        return framework::LoadResourceBytes(resource, framework::kResourceRcData);
    };

    events.created = [this] {
        QTimer::singleShot(kUnframedControlMs, window(), [this] { show_browser_control(); });
        on_browser_window_created();
    };
    events.destroyed = [this] { close_popup_windows(); };
    events.size_changed = [this] { fit_browser_control(); };
    identity_timer.timer = [this](framework::Timer* sender) { on_identity_timer(sender); };
    browser.web_message = [this](framework::BrowserControl* sender, const QString& text,
                                 const QString& origin) { on_web_message(sender, text, origin); };
    browser.new_window = [this](framework::BrowserControl*) { return open_popup_window(); };
    browser.own_navigation_committed = [this](framework::BrowserControl*, const QString& asked,
                                              const QString& origin) {
        // The web application may answer from another origin than the one
        // set (a redirect to https, to an alias, to another port): that
        // origin is its own. Only the program's own navigation to it counts
        // (not a reload of a site the page went to, after a renderer ended).
        if (QUrl(asked) == QUrl(environment_settings::JoinAddress(
                               environment_settings::WebAppServer(), kWebAppPath)))
            bridge_.set_navigation_origin(origin);
    };
    browser.page_error = [this](framework::BrowserControl* sender, const QString& message,
                                const QString& source, int line) {
        bridge_.report_page_error(sender, message, source, line);
    };
    // Back on the loading page: the identity is asked for again, and the web
    // application comes back as it came the first time.
    browser.renderer_fell_back = [this](framework::BrowserControl*) {
        identity_timer.set_interval(kIdentityIntervalMs);
    };
    browser.load_failed = [this](framework::BrowserControl*, const QString& url,
                                 const QString& error) { on_load_failed(url, error); };
    browser.load_finished = [this](framework::BrowserControl*, bool ok) {
        if (ok && IsWebApplication(browser.current_url())) last_load_failure_.clear();
    };
    framework::SetBrowserNetwork(WebAppNetwork());
}

rg_LiuLanQiChuangKou::~rg_LiuLanQiChuangKou() {
    // Gone from the screen before the identity query ends. Its end abandons
    // an exchange the POS service holds, so the program's end is not held
    // back by the HTTP limits.
    destroy();
}

void rg_LiuLanQiChuangKou::create_controls(QWidget* window) {
    window->installEventFilter(new DroppedFilesIgnored(window));
    identity_timer.create(window);
    browser.create(window);
    // The window is shown at its outer size and takes its client size once
    // the window manager has framed it, a few milliseconds later. The
    // engine's view, shown at the first size, made a frame buffer for it and
    // its page was laid out for it, and all of it again for the second (and
    // the memory of the first stayed with the process): so the control is
    // shown only once the window has its frame (fit_browser_control), or
    // after a short wait without one.
    if (QWidget* control = browser.widget()) control->hide();
}

void rg_LiuLanQiChuangKou::show_browser_control() {
    QWidget* control = browser.widget();
    if (control && control->isHidden()) control->show();
}

void rg_LiuLanQiChuangKou::fit_browser_control() {
    // Outer width - 5 and outer height - 40 are what, with the frame and
    // caption of the system the program was written for, make the control
    // cover the whole client area. Here the window manager draws a frame of
    // its own size, so the control takes the client area itself.
    const QWidget* client = window();
    if (!client) return;
    browser.set_size(client->width(), client->height());
    const QWindow* native = client->windowHandle();
    if (native && !native->frameMargins().isNull()) show_browser_control();
}

void rg_LiuLanQiChuangKou::on_load_failed(const QString& url, const QString& error) {
    if (!IsWebApplication(url)) return;
    if (error != last_load_failure_) {
        const std::optional<ProxyServer> proxy =
            ProgramProxyFor(environment_settings::WebAppServer(), environment_settings::Proxy());
        qCWarning(LogBrowser).noquote()
            << "web application not loaded:"
            << QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) << error
            << (proxy
                    ? QStringLiteral("(through the proxy %1:%2)").arg(proxy->host).arg(proxy->port)
                    : QString())
            << "- back to the loading page";
    }
    last_load_failure_ = error;
    back_to_loading_page();
}

void rg_LiuLanQiChuangKou::back_to_loading_page() {
    browser.navigate(LoadingPageAddress(platform::ProgramDirectory()));
    identity_timer.set_interval(kIdentityIntervalMs);
}

void rg_LiuLanQiChuangKou::on_identity_timer(framework::Timer* sender) {
    if (sender != &identity_timer) return;
    // A POS service that accepts and never answers keeps a query out for as
    // long as the HTTP limits allow; ticks meanwhile would only pile up.
    if (identity_query_.busy()) return;
    identity_query_.start([this, opening = QPointer<QWidget>(window())](const QString& identity) {
        // Closed (and maybe opened again) meanwhile: the answer was for a
        // window that is gone.
        if (opening) take_identity(identity);
    });
}

void rg_LiuLanQiChuangKou::take_identity(const QString& identity) {
    L_JSON document;
    QString error_text;
    document.Parse(identity, error_text);
    const QString user_id = document.GetText(QStringLiteral("userId"));
    if (!user_id.isEmpty()) {
        browser.navigate(
            environment_settings::JoinAddress(environment_settings::WebAppServer(), kWebAppPath));
        identity_timer.set_interval(0);
    }
}

framework::BrowserControl* rg_LiuLanQiChuangKou::open_popup_window() {
    if (!is_open()) return nullptr;
    // Pop-ups closed since the last one are let go now, never from inside
    // their own handlers.
    std::erase_if(popups_, [](const std::unique_ptr<PopupWindow>& p) { return !p->is_open(); });
    auto popup = std::make_unique<PopupWindow>(bridge_);
    popup->browser.new_window = [this](framework::BrowserControl*) { return open_popup_window(); };
    popup->open(kPopupOuterWidth, kPopupOuterHeight);
    if (!popup->browser.engine_ready()) return nullptr;  // the request is ignored
    popups_.push_back(std::move(popup));
    return &popups_.back()->browser;
}

std::vector<PopupWindow*> rg_LiuLanQiChuangKou::popup_windows() const {
    std::vector<PopupWindow*> open;
    for (const std::unique_ptr<PopupWindow>& p : popups_)
        if (p->is_open()) open.push_back(p.get());
    return open;
}

void rg_LiuLanQiChuangKou::on_web_message(framework::BrowserControl* sender, const QString& text,
                                          const QString& origin) {
    bridge_.receive(sender, text, origin);
}

bool rg_LiuLanQiChuangKou::is_own_control(const framework::BrowserControl* control) const {
    if (control == &browser) return true;
    for (const std::unique_ptr<PopupWindow>& p : popups_)
        if (control == &p->browser && p->is_open()) return true;
    return false;
}

void rg_LiuLanQiChuangKou::close_popup_windows() {
    for (const std::unique_ptr<PopupWindow>& p : popups_) p->destroy();
    popups_.clear();
}

QString rg_LiuLanQiChuangKou::query_identity() { return pos::query_identity(); }
QString rg_LiuLanQiChuangKou::scan_pos_window() { return pos::scan_pos_window(); }
QString rg_LiuLanQiChuangKou::read_operator_code() { return pos::read_operator_code(); }
QStringList rg_LiuLanQiChuangKou::split_lines(const QString& text) {
    return pos::split_lines(text);
}
