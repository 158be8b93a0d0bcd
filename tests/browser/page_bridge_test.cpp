// The page bridge on its own: the answer script, the origin check, and what
// each message does through the bridge's one way in, with real pages in the
// real web engine on the test desktop.

#include "browser/page_bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "browser/browser_host.h"
#include "browser/popup_window.h"
#include "browser_test_support.h"
#include "framework/browser_control.h"
#include "framework/form.h"
#include "framework/worker.h"
#include "util/geometry.h"
#include "wait.h"
#include "windows/payment_window.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using test_support::PumpEventsUntil;

// A page of the web application that keeps what onNativeResult hands it.
const char kAskingPage[] = R"(<!DOCTYPE html><title>asking</title><script>
window.receivedResults = [];
function onNativeResult(text) { window.receivedResults.push(text); }
</script>)";

// A page that posts titles, an action and titles again, all at once.
const char kTitlesPage[] = R"(<!DOCTYPE html><title>titles</title><script>
const post = (m) => chrome.webview.postMessage(m);
for (const t of ['a', 'b', 'c']) post({action: '2', params: [t]});
post({action: '4'});
for (const t of ['d', 'e']) post({action: '2', params: [t]});
</script>)";

// The main window's side as the bridge sees it: the payment address and the
// real payment window, which loads it when it opens. What the bridge asks of
// it goes to effects, in order.
class PaymentHost : public BrowserHost {
public:
    explicit PaymentHost(QStringList& effects) : effects_(effects) {
        window.set_payment_address_source(&address);
    }
    ~PaymentHost() override { window.destroy(); }

    void set_payment_address(const QString& text) override {
        effects_ << QStringLiteral("address ") + text;
        address = text;
    }
    void open_payment_window() override {
        effects_ << QStringLiteral("open");
        window.open(305, 390);
    }
    platform::WindowHandle payment_window_handle() const override {
        effects_ << QStringLiteral("handle");
        return window.handle();
    }

    rg_ZhiFuChuangKou window;
    QString address;

private:
    QStringList& effects_;
};

// A bridge with what it acts through, serving two pop-up windows that show
// the asking page of a web application on a loopback port of its own.
struct Bridged {
    Bridged()
        : web_app([](httplib::Server& s) {
              s.Get("/asking", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(kAskingPage, "text/html; charset=utf-8");
              });
              s.Get("/titles", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(kTitlesPage, "text/html; charset=utf-8");
              });
          }) {
        qputenv("R27_WEBAPP_SERVER", web_app.base().toUtf8());
        bridge.set_host(&host);
        for (PopupWindow* window : {first.get(), second.get()}) {
            window->open(400, 300);
            window->browser.navigate(web_app.base() + QStringLiteral("/asking"));
        }
    }
    ~Bridged() {
        if (second) second->destroy();
        first->destroy();
        qunsetenv("R27_WEBAPP_SERVER");
    }

    static bool Ready(PopupWindow& window) {
        return PumpEventsUntil(
            [&] {
                return window.browser.run_script_and_wait(QStringLiteral(
                           "typeof onNativeResult")) == QVariant(QStringLiteral("function"));
            },
            8000);
    }
    static QStringList Received(PopupWindow& window) {
        const QVariant json = window.browser.run_script_and_wait(
            QStringLiteral("JSON.stringify(window.receivedResults)"));
        QStringList list;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.toString().toUtf8()).array())
            list << v.toString();
        return list;
    }

    browser_testing::Served web_app;
    // What the query gives: every character the answer script escapes.
    const QString identity =
        QStringLiteral("{\"storeName\":\"O'Brien \\\\ 便利店\"}\r\n\u2028\u2029末") + QChar(0);
    std::atomic<bool> hold{false};  // the query waits while set
    std::atomic<int> queries_on_ui_thread{0};
    QStringList effects;
    PaymentHost host{effects};
    PageBridge bridge{{
        // A query that takes as long as the test holds it, on a thread of its
        // own as the operation log's read is.
        .identity_query =
            [this](std::function<void(const QString&)> answer) {
                identity_worker.run<QString>(
                    [this] {
                        if (QThread::currentThread() == qApp->thread()) ++queries_on_ui_thread;
                        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        return identity;
                    },
                    std::move(answer));
            },
        .set_title = [this](const QString& title) { effects << QStringLiteral("title ") + title; },
        .serves =
            [this](const framework::BrowserControl* control) {
                return control == &first->browser || (second && control == &second->browser);
            },
    }};
    std::unique_ptr<PopupWindow> first = std::make_unique<PopupWindow>(bridge);
    std::unique_ptr<PopupWindow> second = std::make_unique<PopupWindow>(bridge);
    // Last, so that it ends first.
    framework::Worker identity_worker{QStringLiteral("r27-identity")};
};

// The refused origins' log lines.
QStringList refused_lines;
void KeepRefusedLines(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (QByteArray(context.category) == "r27.browser") refused_lines << text;
}

TEST(PageBridge, EachMessageHasItsActionsEffectOrNone) {
    Bridged b;
    ASSERT_TRUE(Bridged::Ready(*b.first));
    ASSERT_TRUE(Bridged::Ready(*b.second));
    PopupWindow& first = *b.first;
    PopupWindow& second = *b.second;
    framework::BrowserControl stranger(QStringLiteral("Edge浏览框1"), 102);
    const QString app = b.web_app.base();
    const QString other = b.web_app.base("localhost");
    const QString pay = b.web_app.base() + QStringLiteral("/pay.html?order=1");
    const QString opaque = QStringLiteral("null");
    const struct {
        const char* name;
        framework::BrowserControl* sender;
        QString origin;
        QString text;
        QStringList effects;  // what the bridge asked, in order
        bool asks;            // the identity, answered to the sender's page
        std::optional<QPoint> placed = std::nullopt;
    } cases[] = {
        {"identity", &first.browser, app, R"({"action":"1"})", {}, true},
        {"identity for a number", &second.browser, app, R"({"action":1})", {}, true},
        {"title",
         &first.browser,
         app,
         R"({"action":"2","params":["兑奖 '甲' 店 "]})",
         {QStringLiteral("title 兑奖 '甲' 店 ")},
         false},
        {"title without params",
         &second.browser,
         app,
         R"({"action":"2"})",
         {QStringLiteral("title ")},
         false},
        {"place while there is no payment window",
         &first.browser,
         app,
         R"({"action":"4"})",
         {QStringLiteral("handle")},
         false},
        {"payment address, then the window",
         &first.browser,
         app,
         QStringLiteral(R"({"action":"3","params":["  %1 \t"]})").arg(pay),
         {QStringLiteral("address   %1 \t").arg(pay), QStringLiteral("open")},
         false},
        {"place",
         &second.browser,
         app,
         R"({"action":"4"})",
         {QStringLiteral("handle")},
         false,
         QPoint(808, 345)},
        {"unknown action", &first.browser, app, R"({"action":"5","params":["x"]})", {}, false},
        {"action spelt otherwise", &first.browser, app, R"({"action":"01"})", {}, false},
        {"no action", &first.browser, app, R"({"params":["2"]})", {}, false},
        {"a JSON string", &first.browser, app, R"("1")", {}, false},
        {"not JSON", &first.browser, app, "action 1", {}, false},
        {"cut short", &first.browser, app, R"({"action":"1")", {}, false},
        {"another origin's identity", &first.browser, other, R"({"action":"1"})", {}, false},
        {"another origin's title",
         &second.browser,
         other,
         R"({"action":"2","params":["外站"]})",
         {},
         false},
        {"another origin's payment",
         &first.browser,
         other,
         R"({"action":"3","params":["http://127.0.0.1:1/steal"]})",
         {},
         false},
        {"an opaque origin's place", &first.browser, opaque, R"({"action":"4"})", {}, false},
        {"a control not served", &stranger, app, R"({"action":"2","params":["外站"]})", {}, false},
    };
    const QtMessageHandler previous = qInstallMessageHandler(KeepRefusedLines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The payment window, once open, starts each message at (100, 100)
        // with its outer size (a move before the window manager has framed
        // it would be lost).
        if (const platform::WindowHandle window = b.host.window.handle()) {
            const auto framed = [&] {
                const Window_Postion at(window);
                return at.width == 305 && at.height == 390 &&
                       b.host.window.outer_rect().size() == QSize(305, 390) &&
                       b.host.window.window()->size() != QSize(305, 390);
            };
            ASSERT_TRUE(PumpEventsUntil(framed, 5000));
            MoveWindowKeepSize(window, 100, 100);
            ASSERT_TRUE(PumpEventsUntil([&] { return Window_Postion(window).left == 100; }, 3000));
        }
        b.effects.clear();
        const QStringList first_had = Bridged::Received(first);
        const QStringList second_had = Bridged::Received(second);
        b.bridge.receive(c.sender, c.text, c.origin);
        EXPECT_EQ(b.effects, c.effects);
        EXPECT_EQ(b.identity_worker.busy(), c.asks);
        if (c.asks) {
            PopupWindow& asker = c.sender == &first.browser ? first : second;
            PopupWindow& bystander = c.sender == &first.browser ? second : first;
            const QStringList had = &asker == &first ? first_had : second_had;
            ASSERT_TRUE(PumpEventsUntil([&] { return !b.identity_worker.busy(); }, 5000));
            EXPECT_EQ(Bridged::Received(asker), had + QStringList{b.identity});
            EXPECT_EQ(Bridged::Received(bystander), &bystander == &first ? first_had : second_had);
        }
        if (c.placed) {
            EXPECT_TRUE(PumpEventsUntil(
                [&] { return Window_Postion(b.host.window.handle()).left == c.placed->x(); },
                3000));
            const Window_Postion at(b.host.window.handle());
            EXPECT_EQ(QPoint(at.left, at.top), *c.placed);
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(b.queries_on_ui_thread, 0);
    // Once per refused origin, and nothing of the messages.
    EXPECT_EQ(refused_lines,
              QStringList({QStringLiteral("page message refused from origin \"%1\"").arg(other),
                           QStringLiteral("page message refused from origin \"null\"")}));
}

// Titles posted at once are set as one, the last given before the page's
// next other action, which comes after it.
TEST(PageBridge, TitlesPostedAtOnceAreSetOnceBeforeTheNextAction) {
    Bridged b;
    ASSERT_TRUE(Bridged::Ready(*b.first));
    b.effects.clear();
    b.first->browser.navigate(b.web_app.base() + QStringLiteral("/titles"));
    ASSERT_TRUE(PumpEventsUntil([&] { return b.effects.size() >= 3; }, 8000));
    test_support::PumpEventsFor(300);
    EXPECT_EQ(b.effects, QStringList({QStringLiteral("title c"), QStringLiteral("handle"),
                                      QStringLiteral("title e")}));
}

TEST(PageBridge, AnswerForAPageWhoseWindowClosedIsDropped) {
    Bridged b;
    ASSERT_TRUE(Bridged::Ready(*b.first));
    ASSERT_TRUE(Bridged::Ready(*b.second));
    b.hold = true;
    b.bridge.receive(&b.second->browser, QStringLiteral(R"({"action":"1"})"), b.web_app.base());
    // Closed and let go while the query runs, as the browser window lets a
    // closed pop-up go.
    b.second->destroy();
    b.second.reset();
    b.hold = false;
    ASSERT_TRUE(PumpEventsUntil([&] { return !b.identity_worker.busy(); }, 5000));
    EXPECT_TRUE(Bridged::Received(*b.first).isEmpty());
}

TEST(PageBridge, NativeResultLiteralEscapesWhatWouldEndIt) {
    const struct {
        QString text;
        QString script;
    } cases[] = {
        {QStringLiteral("a'b\\c"), QStringLiteral("onNativeResult('a\\'b\\\\c');")},
        {QStringLiteral("\r\n\u2028\u2029"),
         QStringLiteral("onNativeResult('\\r\\n\\u2028\\u2029');")},
        // A raw zero ends the script's text for some engines.
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("onNativeResult('\\u0000x');")},
    };
    for (const auto& c : cases) EXPECT_EQ(NativeResultScript(c.text), c.script);
}

TEST(PageBridge, OriginsOfTheWebApplication) {
    const struct {
        const char* setting;
        const char* origin;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8316", "http://127.0.0.1:8316", true},
        {"http://127.0.0.1:8316/", "http://127.0.0.1:8316", true},
        {"HTTP://Example.COM:8316", "http://example.com:8316", true},
        {"http://example.com", "http://example.com", true},
        {"http://example.com:80", "http://example.com", true},
        {"https://example.com", "https://example.com:443", true},
        {"http://127.0.0.1:8316", "http://127.0.0.1:8317", false},
        {"http://127.0.0.1:8316", "http://localhost:8316", false},
        {"http://127.0.0.1:8316", "https://127.0.0.1:8316", false},
        {"http://example.com", "http://example.com.evil.test", false},
        {"http://example.com", "http://sub.example.com", false},
        {"http://127.0.0.1:8316", "null", false},
        {"http://127.0.0.1:8316", "file://", false},
        {"http://127.0.0.1:8316", "", false},
        {"not an address", "http://not", false},
        // Spelt as the engine never spells this host: for the engine these
        // are other hosts or no origin at all ("0B1" was taken as binary 1).
        {"http://127.0.0.1:8316", "http://127.0.0B1:8316", false},
        {"http://127.0.0.1:8316", "http://127.1:8316", false},
        {"http://127.0.0.1:8316", "http://@127.0.0.1:8316", false},
        {"http://127.0.0.1:8316", "http://127.0.0.1:8316/", false},
        {"http://127.0.0.1:8316", "http://127.0.0.1:08316x", false},
        {"http://127.0.0.1:8316", "http://127.0.0.1.evil.test:8316", false},
        {"http://[::1]:8316", "http://[::1]:8316", true},
    };
    for (const auto& c : cases) {
        qputenv("R27_WEBAPP_SERVER", c.setting);
        EXPECT_EQ(IsWebAppOrigin(QString::fromLatin1(c.origin)), c.same)
            << c.setting << " vs " << c.origin;
    }
    qunsetenv("R27_WEBAPP_SERVER");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const browser_testing::TemporaryHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
