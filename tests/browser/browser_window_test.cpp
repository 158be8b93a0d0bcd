// The browser window, the page bridge, the payment window and runtime
// provisioning in the real web engine on the test desktop, against the
// simulator's web application and POS service on loopback ports of their own.

#include "browser/browser_window.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "browser/popup_window.h"
#include "browser_test_support.h"
#include "framework/resources.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "pos/pos_terminal.h"
#include "simulator.h"
#include "util/geometry.h"
#include "util/program_files.h"
#include "wait.h"
#include "windows/main_window_host.h"
#include "windows/payment_window.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using browser_testing::Served;
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;

/// The simulator's web application and POS service, set as the program's
/// settings for as long as they run.
class Peers {
public:
    explicit Peers(const simulator::Options& pos_options)
        : web_app_([](httplib::Server& s) { simulator::AddWebApp(s, {}); }),
          pos_([&](httplib::Server& s) { simulator::AddPosService(s, pos_options); }) {
        qputenv("R27_WEBAPP_SERVER", web_app_.base().toUtf8());
        qputenv("R27_POS_SERVICE", pos_.base().toUtf8());
    }
    ~Peers() {
        qunsetenv("R27_WEBAPP_SERVER");
        qunsetenv("R27_POS_SERVICE");
    }

    QString app_address() const { return web_app_.base() + QStringLiteral("/CL2.html"); }
    QString pay_address(int order) const {
        return web_app_.base() + QStringLiteral("/pay.html?order=%1").arg(order);
    }

    /// mode, and further form fields of the simulator ("&delay_ms=3000").
    void set_pos_mode(const std::string& mode, const std::string& more = "") {
        httplib::Client client("127.0.0.1", pos_.port());
        ASSERT_TRUE(client.Post("/simulator/pos/answer", "mode=" + mode + more,
                                "application/x-www-form-urlencoded"));
    }
    int pos_requests() {
        httplib::Client client("127.0.0.1", pos_.port());
        const auto res = client.Get("/simulator/pos/last-request");
        if (!res) return -1;
        return std::atoi(res->body.substr(res->body.find(':') + 1).c_str());
    }

private:
    Served web_app_;
    Served pos_;
};

/// The browser window, the payment window and the payment address, held and
/// joined as the main window holds them.
struct Owner {
    rg_LiuLanQiChuangKou browser_window;
    rg_ZhiFuChuangKou payment_window;
    QString payment_address;
    MainWindowHost host{browser_window, payment_window, payment_address};

    ~Owner() {
        payment_window.destroy();
        browser_window.destroy();
    }

    void open() { browser_window.open(900, 580); }

    framework::BrowserControl& page() { return browser_window.browser; }
    QVariant run(const QString& script) { return page().run_script_and_wait(script); }
    /// Posts value (script source) as the current page would.
    void post(const QString& value) {
        run(QStringLiteral("window.chrome.webview.postMessage(%1)").arg(value));
    }
    QStringList received() {
        const QVariant v = run(QStringLiteral("JSON.stringify(window.receivedResults || [])"));
        QStringList list;
        for (const QVariant& item : QJsonDocumentArray(v.toString())) list << item.toString();
        return list;
    }
    bool showing(const QString& address, int timeout_ms = 5000) {
        return PumpEventsUntil(
            [&] {
                return page().current_url() == address &&
                       run(QStringLiteral("document.readyState")) ==
                           QVariant(QStringLiteral("complete"));
            },
            timeout_ms);
    }

    static QVariantList QJsonDocumentArray(const QString& json);
};

/// The value of a property of the X window as xprop prints it (the text after
/// "="), or "absent" when the window has no such property.
QString XProperty(quint64 window, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-notype"), QStringLiteral("-id"),
                                          QString::number(window), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(5000)) return QStringLiteral("xprop failed");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype eq = out.indexOf(QLatin1Char('='));
    if (eq < 0) return QStringLiteral("absent");
    return out.mid(eq + 1).trimmed();
}

/// True once the window has the outer size, frame included, both for the X
/// server and for the form. Until the window manager has reported its frame,
/// a window opened with an outer size has that size as its client size, which
/// looks like the same figure but is not.
bool HasOuterSize(const framework::Form& form, QSize outer) {
    if (!form.window()) return false;
    const Window_Postion at(form.handle());
    return QSize(at.width, at.height) == outer && form.outer_rect().size() == outer &&
           form.window()->size() != outer;
}

QString LoadingPageAddress() {
    return QUrl::fromLocalFile(platform::ProgramDirectory() + QStringLiteral("/离线.html"))
        .toString();
}

const simulator::Options kAnswering = {{"pos-answer", "record"}};
const simulator::Options kSilent = {{"pos-answer", "empty"}};

TEST(BrowserWindow, LoadingPageUntilThePosServiceAnswersThenTheWebApp) {
    Peers peers(kSilent);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(LoadingPageAddress()));
    EXPECT_EQ(owner.run(QStringLiteral("document.title")), QVariant(QStringLiteral("加载中...")));
    EXPECT_EQ(owner.browser_window.identity_timer.interval(), 2000);

    // The service gives nothing usable: the loading page stays, asked at every tick.
    PumpEventsFor(4300);
    EXPECT_EQ(owner.page().current_url(), LoadingPageAddress());
    EXPECT_GE(peers.pos_requests(), 2);

    // It starts answering: the web application follows at the next tick.
    peers.set_pos_mode("record");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(
        PumpEventsUntil([&] { return owner.page().address() == peers.app_address(); }, 3000));
    EXPECT_LE(clock.elapsed(), 2100);
    ASSERT_TRUE(owner.showing(peers.app_address()));
    EXPECT_EQ(owner.browser_window.identity_timer.interval(), 0);

    // From now on only the page asks (action "1" once as it loads), not the timer.
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    const int asked = peers.pos_requests();
    PumpEventsFor(4300);
    EXPECT_EQ(peers.pos_requests(), asked);

    // Closing and opening again goes through the whole sequence again.
    owner.browser_window.window()->close();
    ASSERT_TRUE(PumpEventsUntil([&] { return !owner.browser_window.is_open(); }, 3000));
    peers.set_pos_mode("empty");
    owner.open();
    ASSERT_TRUE(owner.showing(LoadingPageAddress()));
    EXPECT_EQ(owner.browser_window.identity_timer.interval(), 2000);
    peers.set_pos_mode("record");
    EXPECT_TRUE(owner.showing(peers.app_address(), 4000));
}

TEST(BrowserWindow, IdentityAnswerForAClosedWindowIsDropped) {
    Peers peers(kSilent);
    Owner owner;
    // The first tick's query gets a record, but only after 3 seconds.
    peers.set_pos_mode("record", "&delay_ms=3000");
    owner.open();
    ASSERT_TRUE(PumpEventsUntil([&] { return peers.pos_requests() >= 1; }, 4000));
    owner.browser_window.window()->close();
    ASSERT_TRUE(PumpEventsUntil([&] { return !owner.browser_window.is_open(); }, 3000));
    peers.set_pos_mode("empty", "&delay_ms=0");
    owner.open();
    ASSERT_TRUE(owner.showing(LoadingPageAddress()));

    // The late record was for the window that closed; the new one goes on
    // asking and gets nothing usable.
    const int asked = peers.pos_requests();
    PumpEventsFor(5000);
    EXPECT_EQ(owner.page().address(), LoadingPageAddress());
    EXPECT_GT(peers.pos_requests(), asked);
}

TEST(PageBridge, ActionOneAnswersWhenItsQueryEndsAndOthersGoOn) {
    Peers peers(kAnswering);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    const QString record = owner.received().at(0);

    // The service holds the request: the page is answered later, and the
    // messages after it are handled meanwhile.
    peers.set_pos_mode("hang");
    const int asked = peers.pos_requests();
    owner.post(QStringLiteral("{action: '1'}"));
    owner.post(QStringLiteral("{action: '2', params: ['等待中']}"));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return owner.browser_window.title() == QStringLiteral("等待中"); }, 3000));
    ASSERT_TRUE(PumpEventsUntil([&] { return peers.pos_requests() == asked + 1; }, 3000));
    PumpEventsFor(300);
    EXPECT_EQ(owner.received().size(), 1);

    peers.set_pos_mode("record");
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 2; }, 3000));
    EXPECT_EQ(owner.received().at(1), record);
}

TEST(BrowserWindow, EndedRendererLoadsThePageAgainAndTheThirdEndInAMinuteGoesBackToTheLoadingPage) {
    Peers peers(kAnswering);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    const QString record = owner.received().at(0);
    // A page loaded anew has lost the mark and asked for the identity again.
    const auto reloaded = [&] {
        return owner.run(QStringLiteral("window.marked === undefined")) == QVariant(true) &&
               owner.received() == QStringList{record};
    };
    const auto shown = [&] {
        return owner
            .run(QStringLiteral("location.href + ' ' + document.title + ' ' + typeof "
                                "(window.chrome && window.chrome.webview)"))
            .toString()
            .toStdString();
    };

    // Killed while a script runs for ever: the wait ends at once.
    owner.run(QStringLiteral("window.marked = 1"));
    QTimer::singleShot(300, [] { browser_testing::KillRenderers(::getpid()); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(owner.page().run_script_and_wait(QStringLiteral("for (;;) {}"), 30000).isValid());
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(PumpEventsUntil(reloaded, 8000)) << shown();
    EXPECT_EQ(owner.page().current_url(), peers.app_address());

    // Once more: the page again.
    owner.run(QStringLiteral("window.marked = 2"));
    ASSERT_GE(browser_testing::KillRenderers(::getpid()), 1);
    ASSERT_TRUE(PumpEventsUntil(reloaded, 8000)) << shown();

    // The third end within the minute: the loading page, which asks for the
    // identity again, and the web application once it has come.
    ASSERT_GE(browser_testing::KillRenderers(::getpid()), 1);
    ASSERT_TRUE(owner.showing(LoadingPageAddress(), 8000));
    EXPECT_EQ(owner.browser_window.identity_timer.interval(), 2000);
    const int asked = peers.pos_requests();
    ASSERT_TRUE(owner.showing(peers.app_address(), 8000)) << shown();
    EXPECT_GT(peers.pos_requests(), asked);
    EXPECT_EQ(owner.browser_window.identity_timer.interval(), 0);
}

TEST(PageBridge, IdentityRecordArrivesExactly) {
    // An apostrophe, a backslash, a line break and U+2028 in the store name.
    const std::string name = "O'Brien \\ 便利\n店\xE2\x80\xA8末";
    Peers peers(simulator::Options{{"pos-answer", "record"}, {"pos-store-name", name}});
    const QString record = pos::query_identity();
    ASSERT_TRUE(record.contains(QStringLiteral("O'Brien")));
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    EXPECT_EQ(owner.received().at(0), record);
    EXPECT_EQ(owner.run(QStringLiteral("JSON.parse(window.receivedResults[0]).storeName")),
              QVariant(QString::fromStdString(name)));

    // A number counts as its text.
    owner.post(QStringLiteral("{action: 1}"));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 2; }, 5000));
    EXPECT_EQ(owner.received().at(1), record);

    // Anything else: nothing happens and nothing is answered.
    for (const char* other :
         {"{action: '5'}", "'1'", "'{\"action\":\"1\"'", "{params: ['x']}", "{action: '01'}"})
        owner.post(QString::fromLatin1(other));
    PumpEventsFor(600);
    EXPECT_EQ(owner.received().size(), 2);
    EXPECT_EQ(owner.browser_window.title(), QStringLiteral("体彩兑奖R27"));
    EXPECT_FALSE(owner.payment_window.is_open());
}

TEST(PageBridge, ActionTwoSetsTheTitle) {
    Peers peers(kAnswering);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));
    const struct {
        const char* message;
        QString title;
    } cases[] = {
        {"{action: '2', params: ['兑奖 \\'甲\\' 店 ']}", QStringLiteral("兑奖 '甲' 店 ")},
        {"JSON.stringify({action: 2, params: ['第二个']})", QStringLiteral("第二个")},
        {"{action: '2'}", QString()},
    };
    for (const auto& c : cases) {
        owner.post(QString::fromUtf8(c.message));
        EXPECT_TRUE(PumpEventsUntil([&] { return owner.browser_window.title() == c.title; }, 3000))
            << c.message;
        EXPECT_EQ(owner.browser_window.window()->windowTitle(),
                  c.title.isEmpty() ? QStringLiteral(" ") : c.title)
            << c.message;
        // The caption and the task bar show an empty title as empty: no
        // program name (the toolkit's) and no "Unnamed Window" (the window
        // manager's, in the name it shows).
        if (!c.title.isEmpty()) continue;
        for (const char* property : {"_NET_WM_NAME", "WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
            QString value;
            EXPECT_TRUE(PumpEventsUntil(
                [&] {
                    value = XProperty(owner.browser_window.handle(), property);
                    return value == QStringLiteral("\" \"");
                },
                3000))
                << property << " = " << value.toStdString();
        }
    }
}

TEST(PageBridge, ActionThreeKeepsTheOpenPaymentWindowsPage) {
    Peers peers(kAnswering);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));

    // Blanks around the address: the window loads it without them, the
    // stored address keeps them.
    const QString first = QStringLiteral("  ") + peers.pay_address(1) + QStringLiteral(" \t");
    owner.post(QStringLiteral("{action: '3', params: ['%1']}").arg(first));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.payment_window.is_open(); }, 3000));
    EXPECT_EQ(owner.payment_address, first);
    EXPECT_EQ(owner.payment_window.window()->windowTitle(),
              QStringLiteral("支付宝扫一扫 兑换奖金"));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return owner.payment_window.browser.current_url() == peers.pay_address(1); }, 3000));
    ASSERT_TRUE(
        PumpEventsUntil([&] { return HasOuterSize(owner.payment_window, QSize(305, 390)); }, 3000));

    // Again while it is open: only the address changes.
    owner.post(QStringLiteral("{action: '3', params: ['%1']}").arg(peers.pay_address(2)));
    ASSERT_TRUE(
        PumpEventsUntil([&] { return owner.payment_address == peers.pay_address(2); }, 3000));
    PumpEventsFor(500);
    EXPECT_EQ(owner.payment_window.browser.current_url(), peers.pay_address(1));

    // Closed by its close box, then asked again: the new address.
    owner.payment_window.window()->close();
    ASSERT_TRUE(PumpEventsUntil([&] { return !owner.payment_window.is_open(); }, 3000));
    owner.post(QStringLiteral("{action: '3', params: ['%1']}").arg(peers.pay_address(2)));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.payment_window.is_open(); }, 3000));
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return owner.payment_window.browser.current_url() == peers.pay_address(2); }, 3000));

    // Without params: an empty address, and the window opens on an empty page.
    owner.payment_window.window()->close();
    ASSERT_TRUE(PumpEventsUntil([&] { return !owner.payment_window.is_open(); }, 3000));
    owner.post(QStringLiteral("{action: '3'}"));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.payment_window.is_open(); }, 3000));
    EXPECT_TRUE(owner.payment_address.isEmpty());
    EXPECT_TRUE(owner.payment_window.browser.address().isEmpty());
}

// Monitors set up with xrandr on the one Xvfb screen; the screen's own
// monitor comes back when the scope ends.
class ScopedMonitors {
public:
    explicit ScopedMonitors(const std::vector<std::string>& setups) {
        for (const std::string& setup : setups) {
            ok_ = ok_ && std::system(("xrandr --setmonitor " + setup + " >/dev/null").c_str()) == 0;
            names_.push_back(setup.substr(0, setup.find(' ')));
        }
    }
    ~ScopedMonitors() {
        for (const std::string& name : names_)
            std::system(("xrandr --delmonitor " + name + " >/dev/null 2>&1").c_str());
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
    std::vector<std::string> names_;
};

TEST(PageBridge, ActionFourPlacesThePaymentWindow) {
    Peers peers(kAnswering);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));

    // Before the payment window exists nothing moves (and nothing breaks).
    owner.post(QStringLiteral("{action: '4'}"));
    PumpEventsFor(300);
    EXPECT_FALSE(owner.payment_window.is_open());

    owner.post(QStringLiteral("{action: '3', params: ['%1']}").arg(peers.pay_address(1)));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.payment_window.is_open(); }, 3000));
    ASSERT_TRUE(
        PumpEventsUntil([&] { return HasOuterSize(owner.payment_window, QSize(305, 390)); }, 3000));
    const platform::WindowHandle window = owner.payment_window.handle();

    const struct {
        const char* name;
        std::vector<std::string> monitors;
        int x, y;
    } cases[] = {
        {"one monitor of 1920 x 1080", {}, 808, 345},
        {"a second monitor at 1920,0",
         {"R27A 1920/508x1080/286+0+0 screen", "R27B 1920/508x1080/286+1920+0 none"},
         1925,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveWindowKeepSize(window, 100, 100);
        ASSERT_TRUE(PumpEventsUntil([&] { return Window_Postion(window).left == 100; }, 3000));
        ScopedMonitors monitors(c.monitors);
        ASSERT_TRUE(monitors.ok());
        owner.post(QStringLiteral("{action: '4'}"));
        EXPECT_TRUE(PumpEventsUntil(
            [&] {
                const Window_Postion at(window);
                return at.left == c.x && at.top == c.y;
            },
            3000));
        const Window_Postion at(window);
        EXPECT_EQ(at.left, c.x);
        EXPECT_EQ(at.top, c.y);
        EXPECT_EQ(at.width, 305);
        EXPECT_EQ(at.height, 390);
    }
}

TEST(PageBridge, ForeignOriginGetsNoAnswerAndOpensNothing) {
    Peers peers(kAnswering);
    // Another site: a link the clerk followed, or a frame inside the web app.
    const std::string page = R"(<script>
        window.receivedResults = [];
        window.onNativeResult = (t) => window.receivedResults.push(t);
        for (const m of [{action: '1'}, {action: 1}, {action: '2', params: ['外站']},
                         {action: '3', params: ['http://127.0.0.1:1/steal']}, {action: '4'}])
          chrome.webview.postMessage(m);
        chrome.webview.postMessage('posted');
        </script>)";
    Served foreign([&](httplib::Server& s) {
        s.Get("/page", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
    });
    Owner owner;
    std::vector<QString> posted;
    auto bridge = owner.page().web_message;
    owner.page().web_message = [&](framework::BrowserControl* sender, const QString& text,
                                   const QString& origin) {
        posted.push_back(origin);
        bridge(sender, text, origin);
    };
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));

    // A frame of the other site inside the web application.
    owner.run(
        QStringLiteral("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                       "{src: '%1'}))")
            .arg(foreign.base("localhost") + QStringLiteral("/page")));
    ASSERT_TRUE(PumpEventsUntil([&] { return posted.size() >= 7; }, 5000));
    PumpEventsFor(500);
    EXPECT_EQ(posted.back(), foreign.base("localhost"));
    EXPECT_EQ(owner.received().size(), 1);
    // The whole page of the other site.
    owner.page().navigate(foreign.base() + QStringLiteral("/page"));
    ASSERT_TRUE(owner.showing(foreign.base() + QStringLiteral("/page")));
    ASSERT_TRUE(PumpEventsUntil([&] { return posted.size() >= 13; }, 5000));
    PumpEventsFor(500);

    EXPECT_TRUE(owner.received().isEmpty());
    EXPECT_EQ(owner.browser_window.title(), QStringLiteral("体彩兑奖R27"));
    EXPECT_FALSE(owner.payment_window.is_open());
    EXPECT_TRUE(owner.payment_address.isEmpty());
}

TEST(BrowserWindow, PagesOpenWindowsOfTheirOwn) {
    Peers peers(kAnswering);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(peers.app_address(), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    const QString record = owner.received().at(0);
    const auto popups = [&] { return owner.browser_window.popup_windows(); };
    const auto shows = [](PopupWindow* popup, const QString& address) {
        return popup->browser.current_url() == address &&
               popup->browser.run_script_and_wait(QStringLiteral("document.readyState")) ==
                   QVariant(QStringLiteral("complete"));
    };

    // window.open: the web application in a window of its own, which asks
    // the bridge and is answered as the browser window's page is.
    const QString second = peers.app_address() + QStringLiteral("?window=2");
    owner.run(QStringLiteral("window.open('%1')").arg(second));
    ASSERT_TRUE(
        PumpEventsUntil([&] { return popups().size() == 1 && shows(popups()[0], second); }, 6000));
    PopupWindow* popup = popups()[0];
    const QString one_answer =
        QStringLiteral("window.receivedResults.length === 1 ? window.receivedResults[0] : null");
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return popup->browser.run_script_and_wait(one_answer) == QVariant(record); }, 5000));
    EXPECT_TRUE(popup->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(popup->window()->windowIcon().pixmap(32).toImage(),
              owner.browser_window.window()->windowIcon().pixmap(32).toImage());
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return popup->title() == QStringLiteral("体彩兑奖 演示应用"); }, 3000));
    EXPECT_EQ(owner.received().size(), 1);  // the opener's page was not answered

    // A link with target=_blank.
    owner.run(
        QStringLiteral("Object.assign(document.body.appendChild(document.createElement('a')),"
                       " {href: '/pay.html?order=9', target: '_blank'}).click()"));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return popups().size() == 2 && shows(popups()[1], peers.pay_address(9)); }, 6000));

    // window.close() closes its window; closing the browser window, the rest.
    popup->browser.run_script_and_wait(QStringLiteral("window.close()"));
    ASSERT_TRUE(PumpEventsUntil([&] { return popups().size() == 1; }, 3000));
    EXPECT_EQ(popups()[0]->browser.current_url(), peers.pay_address(9));
    owner.browser_window.window()->close();
    EXPECT_TRUE(PumpEventsUntil([&] { return popups().empty(); }, 3000));
}

// Only the payment window goes without minimise and maximise; the browser
// window keeps them. (Read once the window manager has said what it offers.)
// A page of the web application (or of another site) that keeps what
// onNativeResult hands it and asks for the identity as it loads.
const char kAskingPage[] = R"(<!DOCTYPE html><title>asking</title><body><script>
window.receivedResults = [];
window.onNativeResult = (t) => window.receivedResults.push(t);
chrome.webview.postMessage({action: '1'});
</script></body>)";

// A page that frames the address in its query's "src".
const char kFramingPage[] = R"(<!DOCTYPE html><title>framing</title><body><script>
window.receivedResults = [];
window.onNativeResult = (t) => window.receivedResults.push(t);
document.body.appendChild(Object.assign(document.createElement('iframe'),
  {src: new URLSearchParams(location.search).get('src')}));
</script></body>)";

void ServeAskingSite(httplib::Server& s) {
    for (const char* path : {"/CL2.html", "/frame", "/other"})
        s.Get(path, [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kAskingPage, "text/html; charset=utf-8");
        });
    s.Get("/framing", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kFramingPage, "text/html; charset=utf-8");
    });
    // Sandboxed by its content security policy: its origin is opaque.
    s.Get("/sandboxed", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy", "sandbox allow-scripts");
        res.set_content(std::string(kAskingPage) +
                            "<script>chrome.webview.postMessage({action: '2', params: ['沙盒']})"
                            "</script>",
                        "text/html; charset=utf-8");
    });
}

// The browser log's lines while it lives.
struct BrowserLog {
    BrowserLog() {
        lines().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (QByteArray(context.category) == "r27.browser") lines() << text;
            });
    }
    ~BrowserLog() { qInstallMessageHandler(previous); }
    static QStringList& lines() {
        static QStringList kept;
        return kept;
    }
    bool has(const QString& part) const {
        return std::any_of(lines().begin(), lines().end(),
                           [&](const QString& l) { return l.contains(part); });
    }
    QtMessageHandler previous = nullptr;
};

// The browser window's messages as its control hands them over: origin and
// whether a frame posted them.
struct Posted {
    explicit Posted(framework::BrowserControl& control) {
        auto bridge = control.web_message;
        control.web_message = [this, bridge](framework::BrowserControl* sender, const QString& text,
                                             const QString& origin) {
            const framework::WebMessageSource* source = sender->message_source();
            list.push_back(origin + (source && !source->top_level ? " frame" : " top"));
            bridge(sender, text, origin);
        };
    }
    std::vector<QString> list;
};

TEST(PageBridge, OnlyTheTopDocumentThatAskedIsAnswered) {
    Peers peers(kAnswering);
    Served app(ServeAskingSite);
    Served foreign(ServeAskingSite);
    qputenv("R27_WEBAPP_SERVER", app.base().toUtf8());
    BrowserLog log;
    Owner owner;
    Posted posted(owner.page());
    owner.open();
    ASSERT_TRUE(owner.showing(app.base() + QStringLiteral("/CL2.html"), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    const int asked = peers.pos_requests();
    const auto count_of = [&](const QString& entry) {
        return std::count(posted.list.begin(), posted.list.end(), entry);
    };

    // A frame of the web application and a sandboxed one (origin "null")
    // ask as they load: neither is answered, nor is the top document.
    owner.run(QStringLiteral(
        "for (const sandbox of [null, 'allow-scripts']) {"
        "  const frame = Object.assign(document.createElement('iframe'), {src: '/frame'});"
        "  if (sandbox) frame.setAttribute('sandbox', sandbox);"
        "  document.body.appendChild(frame); }"));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return count_of(app.base() + " frame") == 1 && count_of("null frame") == 1; }, 5000));
    PumpEventsFor(700);
    EXPECT_EQ(owner.run(QStringLiteral("frames[0].receivedResults.length")), QVariant(0));
    EXPECT_EQ(owner.received().size(), 1);
    EXPECT_TRUE(log.has(QStringLiteral("frame ignored, origin \"%1\"").arg(app.base())));

    // A document of the web application's address sandboxed by its content
    // security policy, which the page went to.
    owner.run(QStringLiteral("location.href = '/sandboxed'"));
    ASSERT_TRUE(PumpEventsUntil([&] { return count_of("null top") == 2; }, 5000));
    PumpEventsFor(700);
    EXPECT_TRUE(owner.received().isEmpty());
    EXPECT_EQ(owner.browser_window.title(), QStringLiteral("体彩兑奖R27"));

    // Another site framing the web application's page that asks.
    const QString framing = foreign.base("localhost") + QStringLiteral("/framing?src=") +
                            app.base() + QStringLiteral("/frame");
    owner.run(QStringLiteral("location.href = '%1'").arg(framing));
    ASSERT_TRUE(PumpEventsUntil([&] { return count_of(app.base() + " frame") == 2; }, 5000));
    PumpEventsFor(700);
    EXPECT_TRUE(owner.received().isEmpty());
    EXPECT_EQ(owner.run(QStringLiteral("frames[0].length")), QVariant(0));
    EXPECT_EQ(peers.pos_requests(), asked);

    // The web application asks while the service holds its answer, then goes
    // to another site: the answer finds another document and is dropped.
    owner.page().navigate(app.base() + QStringLiteral("/CL2.html"));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    peers.set_pos_mode("hang");
    const int before_hold = peers.pos_requests();
    owner.post(QStringLiteral("{action: '1'}"));
    ASSERT_TRUE(PumpEventsUntil([&] { return peers.pos_requests() == before_hold + 1; }, 3000));
    owner.run(QStringLiteral("location.href = '%1'")
                  .arg(foreign.base("localhost") + QStringLiteral("/other")));
    ASSERT_TRUE(owner.showing(foreign.base("localhost") + QStringLiteral("/other")));
    peers.set_pos_mode("record");
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return log.has(QStringLiteral("the document that asked is no longer shown")); },
        8000));
    EXPECT_TRUE(owner.received().isEmpty());
    qunsetenv("R27_WEBAPP_SERVER");
}

TEST(PageBridge, RedirectedWebApplicationKeepsTheBridgeInEveryDocument) {
    Peers peers(kAnswering);
    Served app(ServeAskingSite);
    Served foreign(ServeAskingSite);
    // The address set answers with a redirect to another origin (here
    // another port; an https address or a host alias alike).
    Served entry([&](httplib::Server& s) {
        s.Get("/CL2.html", [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect((app.base() + QStringLiteral("/CL2.html")).toStdString(), 302);
        });
    });
    qputenv("R27_WEBAPP_SERVER", entry.base().toUtf8());
    BrowserLog log;
    Owner owner;
    Posted posted(owner.page());
    owner.open();
    const QString shown = app.base() + QStringLiteral("/CL2.html");
    ASSERT_TRUE(owner.showing(shown, 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    const QString record = owner.received().at(0);
    const auto answered_once_more = [&] {
        const qsizetype had = owner.received().size();
        owner.post(QStringLiteral("{action: '1'}"));
        return PumpEventsUntil([&] { return owner.received().size() == had + 1; }, 5000);
    };

    // document.open() and a document.write() after the load.
    owner.run(QStringLiteral(
        "document.open(); document.write('<script>window.receivedResults = [];"
        " window.onNativeResult = (t) => window.receivedResults.push(t);<\\/script>');"
        " document.close(); true"));
    EXPECT_TRUE(answered_once_more());
    owner.run(QStringLiteral("document.write('<p>later</p>'); true"));
    EXPECT_TRUE(answered_once_more());
    // A same-document navigation.
    owner.run(QStringLiteral("history.pushState({}, '', '?step=2'); location.hash = 'x'; true"));
    EXPECT_TRUE(answered_once_more());
    // Another page and back.
    owner.run(QStringLiteral("location.href = '/other'"));
    ASSERT_TRUE(owner.showing(app.base() + QStringLiteral("/other")));
    owner.run(QStringLiteral("history.back()"));
    // (The engine passes over the entries the page added without a user's
    // gesture: back is the web application's first document.)
    ASSERT_TRUE(owner.showing(shown)) << owner.page().current_url().toStdString();
    PumpEventsFor(300);
    EXPECT_TRUE(answered_once_more());
    EXPECT_EQ(owner.received().back(), record);

    // The web application's uncaught errors are logged: message, script, line.
    owner.run(
        QStringLiteral("setTimeout(() => { throw new Error('故障 1'); }, 0);"
                       " Promise.reject(new Error('故障 2')); true"));
    EXPECT_TRUE(PumpEventsUntil(
        [&] {
            return log.has(QStringLiteral("page error: Uncaught Error: 故障 1 at ") + shown) &&
                   log.has(QStringLiteral("page error: Uncaught (in promise) Error: 故障 2"));
        },
        3000))
        << BrowserLog::lines().join(u'\n').toStdString();

    // A site the page itself goes to is not trusted.
    const int asked = peers.pos_requests();
    owner.run(QStringLiteral("location.href = '%1'")
                  .arg(foreign.base("localhost") + QStringLiteral("/CL2.html")));
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return !posted.list.empty() && posted.list.back() == foreign.base("localhost") + " top";
        },
        5000));
    PumpEventsFor(700);
    EXPECT_TRUE(owner.received().isEmpty());
    EXPECT_EQ(peers.pos_requests(), asked);
    qunsetenv("R27_WEBAPP_SERVER");
}

double OwnResidentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    return -1;
}

TEST(PageBridge, FloodsAndLongMessagesAreBounded) {
    Peers peers(kAnswering);
    Served app(ServeAskingSite);
    qputenv("R27_WEBAPP_SERVER", app.base().toUtf8());
    BrowserLog log;
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(app.base() + QStringLiteral("/CL2.html"), 6000));
    ASSERT_TRUE(PumpEventsUntil([&] { return owner.received().size() == 1; }, 5000));
    PumpEventsFor(2100);
    const double resident = OwnResidentMb();

    // Longer than 1 MiB: ignored, its length logged.
    owner.post(
        QStringLiteral("'{\"action\":\"2\",\"params\":[\"' + 'x'.repeat(100 * 1024 * 1024) "
                       "+ '\"]}'"));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return log.has(QStringLiteral("page message of 104857628 characters ignored")); },
        10000));
    EXPECT_EQ(owner.browser_window.title(), QStringLiteral("体彩兑奖R27"));

    // Identity requests and titles at 10,000 a second for 3 seconds: the
    // requests share queries, one per 2 s, and each is answered; the last
    // title wins.
    const int asked = peers.pos_requests();
    owner.run(
        QStringLiteral("window.posted = 0; window.flood = setInterval(() => {"
                       "  for (let i = 0; i < 100; ++i) {"
                       "    chrome.webview.postMessage({action: '1'});"
                       "    chrome.webview.postMessage({action: '2', params: ['第' + "
                       "(++window.posted)]}); } }, 10);"
                       "setTimeout(() => clearInterval(window.flood), 3000); true"));
    PumpEventsFor(3200);
    const QVariant total = owner.run(QStringLiteral("window.posted"));
    ASSERT_GT(total.toInt(), 1000);
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return owner.run(QStringLiteral("window.receivedResults.length")) ==
                   QVariant(total.toInt() + 1);
        },
        20000))
        << owner.run(QStringLiteral("window.receivedResults.length")).toInt() << " of "
        << total.toInt();
    EXPECT_LE(peers.pos_requests() - asked, 3);
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return owner.browser_window.title() == QStringLiteral("第%1").arg(total.toInt()); },
        3000));
#ifndef R27_INSTRUMENTED_BUILD
    EXPECT_LT(OwnResidentMb() - resident, 50);
#else
    (void)resident;
#endif
    qunsetenv("R27_WEBAPP_SERVER");
}

TEST(PaymentWindow, OffersNeitherMinimiseNorMaximise) {
    Peers peers(kSilent);
    Owner owner;
    owner.payment_address = peers.pay_address(1);
    owner.open();
    owner.payment_window.open(305, 390);
    // As long as a page load takes on a loaded machine: in a full parallel
    // run the payment window once lacked its page or its size after 5 s.
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return owner.payment_window.browser.current_url() == peers.pay_address(1) &&
                   HasOuterSize(owner.payment_window, QSize(305, 390));
        },
        15000))
        << "address " << owner.payment_window.browser.current_url().toStdString() << ", size "
        << (HasOuterSize(owner.payment_window, QSize(305, 390)) ? "305 x 390" : "another");
    const struct {
        const char* name;
        framework::Form& form;
        bool offered;
    } cases[] = {{"payment window", owner.payment_window, false},
                 {"browser window", owner.browser_window, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString actions;
        ASSERT_TRUE(PumpEventsUntil(
            [&] {
                actions = XProperty(c.form.handle(), "_NET_WM_ALLOWED_ACTIONS");
                return actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"));
            },
            3000))
            << actions.toStdString();
        EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), c.offered);
        EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")), c.offered);
        EXPECT_EQ(actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")), c.offered);
        EXPECT_TRUE(actions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")));
    }
}

/// The page's own view of its size, "innerWidth x innerHeight".
QString PageSize(framework::BrowserControl& control) {
    return control.run_script_and_wait(QStringLiteral("innerWidth + 'x' + innerHeight")).toString();
}

QString SizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The browser control covers the client area exactly, whatever frame the
// window manager draws; the payment control starts 30 pixels above the client
// area and reaches its right and bottom edges. Both follow every resize, and
// the pages see those sizes.
TEST(BrowserWindow, ControlsFollowTheWindowSize) {
    Peers peers(kSilent);
    Owner owner;
    owner.open();
    ASSERT_TRUE(
        PumpEventsUntil([&] { return HasOuterSize(owner.browser_window, QSize(900, 580)); }, 3000));
    ASSERT_TRUE(owner.showing(LoadingPageAddress()));
    for (const QSize outer : {QSize(900, 580), QSize(1000, 700), QSize(640, 400)}) {
        SCOPED_TRACE(SizeText(outer).toStdString());
        ASSERT_TRUE(platform::MoveWindow(owner.browser_window.handle(), 50, 50, outer.width(),
                                         outer.height()));
        ASSERT_TRUE(
            PumpEventsUntil([&] { return HasOuterSize(owner.browser_window, outer); }, 3000));
        const QSize client = owner.browser_window.window()->size();
        EXPECT_TRUE(PumpEventsUntil(
            [&] { return owner.page().geometry() == QRect(QPoint(0, 0), client); }, 2000));
        EXPECT_EQ(owner.page().widget()->geometry(), QRect(QPoint(0, 0), client));
        EXPECT_TRUE(
            PumpEventsUntil([&] { return PageSize(owner.page()) == SizeText(client); }, 2000))
            << PageSize(owner.page()).toStdString();
    }

    owner.payment_address = peers.pay_address(1);
    owner.payment_window.open(305, 390);
    ASSERT_TRUE(
        PumpEventsUntil([&] { return HasOuterSize(owner.payment_window, QSize(305, 390)); }, 3000));
    framework::BrowserControl& pay = owner.payment_window.browser;
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return pay.run_script_and_wait(QStringLiteral("document.readyState")) ==
                   QVariant(QStringLiteral("complete"));
        },
        5000));
    for (const QSize outer : {QSize(305, 390), QSize(420, 500)}) {
        SCOPED_TRACE(SizeText(outer).toStdString());
        ASSERT_TRUE(platform::MoveWindow(owner.payment_window.handle(), 60, 60, outer.width(),
                                         outer.height()));
        ASSERT_TRUE(
            PumpEventsUntil([&] { return HasOuterSize(owner.payment_window, outer); }, 3000));
        const QSize client = owner.payment_window.window()->size();
        const QRect expected(0, -30, client.width(), client.height() + 30);
        EXPECT_TRUE(PumpEventsUntil([&] { return pay.geometry() == expected; }, 2000));
        EXPECT_EQ(pay.widget()->geometry(), expected);
        EXPECT_TRUE(
            PumpEventsUntil([&] { return PageSize(pay) == SizeText(expected.size()); }, 3000))
            << PageSize(pay).toStdString();
    }
}

TEST(BrowserWindow, DroppedFilesAreAcceptedAndIgnored) {
    Peers peers(kSilent);
    Owner owner;
    owner.open();
    ASSERT_TRUE(owner.showing(LoadingPageAddress()));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
    QWidget* window = owner.browser_window.window();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    PumpEventsFor(300);
    EXPECT_EQ(owner.page().current_url(), LoadingPageAddress());
}

TEST(RuntimeProvisioning, MissingRuntimeShowsTheMessageAndStartsTheInstaller) {
    Peers peers(kSilent);
    const QString installer = platform::ProgramDirectory() + QStringLiteral("/EdgeSetup.sh");
    const QString started = installer + QStringLiteral(".started");
    // The embedded installer is the platform's: a shell script for apt-get.
    const QByteArray embedded = framework::LoadResourceBytes(resource_numbers::kRuntimeInstaller,
                                                             framework::kResourceRcData);
    EXPECT_TRUE(embedded.startsWith("#!/bin/sh\n"));
    EXPECT_TRUE(embedded.contains("apt-get install"));

    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "runtime present" : "runtime missing");
        QFile::remove(installer);
        QFile::remove(started);
        Owner owner;
        int asked_for = 0;
        const QByteArray script = "#!/bin/sh\necho started > \"$0.started\"\n";
        owner.browser_window.runtime_present = [present] { return present; };
        owner.browser_window.installer_bytes = [&](int resource) {
            asked_for = resource;
            return script;
        };
        QString shown_text;
        QString shown_title;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown_text = box->text();
            shown_title = box->windowTitle();
            EXPECT_EQ(box->parentWidget(), owner.browser_window.window());
            // The installer is written only after the clerk has answered.
            EXPECT_FALSE(QFile::exists(installer));
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(50);
        owner.open();
        ASSERT_TRUE(owner.showing(LoadingPageAddress()));
        answer.stop();
        if (present) {
            EXPECT_TRUE(shown_text.isEmpty());
            EXPECT_FALSE(QFile::exists(installer));
            continue;
        }
        EXPECT_EQ(shown_text,
                  QStringLiteral("支持库未安装!点<确定>开始安装!缩小不用管安装大约2分钟!"));
        EXPECT_EQ(shown_title, QStringLiteral("信息:"));
        EXPECT_EQ(asked_for, 504);
        QFile file(installer);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), script);
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(installer).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_TRUE(PumpEventsUntil([&] { return QFile::exists(started); }, 5000));
    }
    QFile::remove(installer);
    QFile::remove(started);
}

TEST(RuntimeProvisioning, LoadingPageAddressKeepsTheWholeFolderName) {
    for (const QString& folder : {QStringLiteral("/opt/r27"), QStringLiteral("/opt/体彩 R27"),
                                  QStringLiteral("/opt/r27 #2"), QStringLiteral("/opt/why?/r27"),
                                  QStringLiteral("/opt/100%25 r27")}) {
        // Parsed as the browser control parses the address it is given.
        const QUrl address(LoadingPageAddress(folder));
        EXPECT_TRUE(address.isLocalFile()) << folder.toStdString();
        EXPECT_EQ(address.toLocalFile(), folder + QStringLiteral("/离线.html"));
        EXPECT_FALSE(address.hasFragment() || address.hasQuery()) << folder.toStdString();
    }
}

QVariantList Owner::QJsonDocumentArray(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).array().toVariantList();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const browser_testing::TemporaryHome home;
    QApplication app(argc, argv);
    const browser_testing::LoadingPageBesideProgram loading_page;
    return RUN_ALL_TESTS();
}
