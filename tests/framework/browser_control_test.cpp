// The browser control in the real web engine, against pages served on
// loopback.

#include "framework/browser_control.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser_test_support.h"
#include "wait.h"

using framework::BrowserControl;

namespace {

/// A web site on 127.0.0.1 with a port of its own (so a second site is a
/// second origin). Pages are registered before the first request.
class Site {
public:
    // The port is bound here, before the thread starts, so origin() and url() give working
    // addresses as soon as the constructor returns. Requests are answered on the server's own
    // threads while the test thread runs the event loop.
    Site() {
        // One request per connection: the engine keeps idle connections
        // open, which would hold up stop() until they time out.
        server_.set_keep_alive_max_count(1);
        // The engine also opens connections ahead of need and leaves them idle.
        server_.set_read_timeout(0, 300000);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // One catch-all route looks the path up at request time, which is why page() can be called
        // after the server is already listening. An unregistered path gives a 404.
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            const auto it = pages_.find(req.path);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            // The sleep blocks a server thread and not the test, so the control can be watched
            // while its page is still outstanding.
            if (it->second.delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(it->second.delay_ms));
            res.set_content(it->second.html, "text/html; charset=utf-8");
        });
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() makes listen_after_bind() return, which lets join() finish. The join is required:
    // destroying a joinable std::thread terminates the process.
    ~Site() {
        server_.stop();
        thread_.join();
    }

    // pages_ has no lock and is read on server threads, so pages must be in place before a browser
    // asks for them. A second call for the same path replaces the first.
    void page(const std::string& path, const std::string& html, int delay_ms = 0) {
        pages_[path] = Page{html, delay_ms};
    }
    // The result has no trailing slash, the same form in which a browser writes an origin, so
    // tests compare it directly with the origin of a message. Passing "localhost" reaches the same
    // server under what a browser treats as a different origin.
    QString origin(const char* host = "127.0.0.1") const {
        return QStringLiteral("http://%1:%2").arg(QLatin1String(host)).arg(port_);
    }
    // The path must start with "/", since it is appended to the origin as it stands.
    QString url(const std::string& path, const char* host = "127.0.0.1") const {
        return origin(host) + QString::fromStdString(path);
    }

private:
    struct Page {
        std::string html;
        int delay_ms = 0;
    };
    httplib::Server server_;
    std::map<std::string, Page> pages_;
    int port_ = 0;
    std::thread thread_;
};

// Real event loops, not QTest::qWaitFor: that one polls with sleeps, which
// slows the engine down many times over and starves a nested script wait.
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;

struct Message {
    QString text;
    QString origin;
};

/// A top-level window holding one control, with what the control reported.
class Host {
public:
    // The control is set up but not created, so a test can still navigate, change fields or
    // replace callbacks before create(). The callbacks capture this, so a Host must stay where it
    // was constructed.
    explicit Host(framework::BrowserSettings settings = {})
        : control(QStringLiteral("Edge浏览框1"), 102) {
        control.settings = settings;
        control.set_designed_geometry(0, 0, 400, 300);
        // The message is recorded before on_message runs, so a handler that looks at messages
        // finds the current one already there.
        control.web_message = [this](BrowserControl* sender, const QString& text,
                                     const QString& origin) {
            EXPECT_EQ(sender, &control);
            messages.push_back({text, origin});
            if (on_message) on_message(text);
        };
        // Failed loads count too. Tests that expect a failure wait on loads directly, while load()
        // also looks at last_load_ok.
        control.load_finished = [this](BrowserControl*, bool ok) {
            ++loads;
            last_load_ok = ok;
        };
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
    }

    void create() { control.create(window.get()); }

    // The count is taken before navigate() so that a load finishing early is not missed. The next
    // load to finish satisfies the wait, whatever its address, so an earlier load should be over
    // first. False means either a timeout or a failed load.
    bool load(const QString& address, int timeout_ms = 10000) {
        const int before = loads;
        control.navigate(address);
        return PumpEventsUntil([&] { return loads > before; }, timeout_ms) && last_load_ok;
    }

    // Returns once at least count messages are there. A test that needs an exact number pumps a
    // little longer and then compares the size.
    bool wait_for_messages(size_t count, int timeout_ms = 10000) {
        return PumpEventsUntil([&] { return messages.size() >= count; }, timeout_ms);
    }

    // The centre is computed from the grabbed image and not from the widget's size, so it also
    // holds when the screen scales widgets to more pixels. An unscaled 400 by 300 window gives the
    // pixel (200, 150).
    QColor pixel_at_centre() const {
        const QImage image = window->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Declared before control, so at the end of a test the control is destroyed first, while its
    // window still exists. Tests also reset the window themselves to end the control's life early.
    std::unique_ptr<QWidget> window;
    BrowserControl control;
    std::vector<Message> messages;
    // Optional: it is skipped when empty. It must be set before the page posts, or the message is
    // recorded without it running.
    std::function<void(const QString&)> on_message;
    int loads = 0;
    bool last_load_ok = false;
};

// Looks for the library in the memory map of this process, so the answer covers whatever earlier
// tests have loaded and not just the current control. If the map cannot be read, the answer is
// false.
bool EngineLibraryMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    // The old state is saved before the new value is written. Only the pointer to the name is
    // kept, so the name must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() { reset(); }
    // Can be called early to end the override in mid-test. The destructor then calls it again,
    // which merely writes the same old state once more. A variable that was unset is removed and
    // not left behind as an empty one.
    void reset() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The first expectation holds only in a process where no earlier test has created an engine, so
// this test depends on running first or alone.
TEST(BrowserControl, EngineIsLoadedOnlyWhenTheFirstControlIsCreated) {
    Host host;
    EXPECT_FALSE(EngineLibraryMapped());
    host.control.navigate(QStringLiteral("about:blank"));
    EXPECT_FALSE(EngineLibraryMapped())
        << "navigating an uncreated control must not load the engine";
    host.create();
    // There is no event pumping in between: the engine must be ready when create() returns.
    EXPECT_TRUE(host.control.engine_ready());
    EXPECT_TRUE(EngineLibraryMapped());
}

TEST(BrowserControl, NavigateKeepsTheAddressByTheSchemeRule) {
    struct Case {
        const char* address;
        const char* kept;
    } cases[] = {
        {"example.invalid/page", "https://example.invalid/page"},
        {"127.0.0.1:8316/CL2.html", "127.0.0.1:8316/CL2.html"},  // a ":" anywhere counts
        {"http://example.invalid/", "http://example.invalid/"},
        {"file:///tmp/离线.html", "file:///tmp/离线.html"},
        {"", "file:///tmp/离线.html"},  // empty: nothing changes
    };
    // One control goes through the cases in order, because the empty address in the last case must
    // leave the address of the case before it in place.
    BrowserControl control(QStringLiteral("c"), 1);
    for (const Case& c : cases) {
        control.navigate(QString::fromUtf8(c.address));
        EXPECT_EQ(control.address(), QString::fromUtf8(c.kept)) << c.address;
    }
}

TEST(BrowserControl, KeptAddressLoadsWhenTheEngineIsCreatedAndEndsWithTheWidget) {
    Site site;
    site.page("/a", "<p id=t>page a</p>");
    site.page("/b", "<p id=t>page b</p>");
    Host host;
    // There is no engine yet, so this only stores the address; create() has to start the load.
    host.control.navigate(site.url("/a"));
    host.create();
    ASSERT_TRUE(PumpEventsUntil([&] { return host.loads > 0; }, 10000));
    EXPECT_EQ(host.control.current_url(), site.url("/a"));
    EXPECT_EQ(host.control.run_script_and_wait(
                  QStringLiteral("document.getElementById('t').textContent")),
              QVariant(QStringLiteral("page a")));

    // The window closes: the control's life ends, and a new one starts empty.
    host.window.reset();
    EXPECT_FALSE(host.control.exists());
    EXPECT_FALSE(host.control.engine_ready());
    EXPECT_TRUE(host.control.address().isEmpty());
    host.window = std::make_unique<QWidget>();
    host.window->show();
    host.create();
    // A fresh engine may report no address or about:blank. What matters is that "/a" does not come
    // back with the new widget.
    EXPECT_TRUE(host.control.current_url().isEmpty() ||
                host.control.current_url() == "about:blank");
    ASSERT_TRUE(host.load(site.url("/b")));
    EXPECT_EQ(host.control.run_script_and_wait(
                  QStringLiteral("document.getElementById('t').textContent")),
              QVariant(QStringLiteral("page b")));
}

TEST(BrowserControl, AddressWithoutSchemeIsLoadedOverHttps) {
    Host host;
    host.create();
    // Names under .invalid do not resolve, so this load fails. The test therefore waits for a load
    // to finish, not for success, and checks just the address that was tried.
    host.control.navigate(QStringLiteral("r27-test.invalid/page"));
    ASSERT_TRUE(PumpEventsUntil([&] { return host.loads > 0; }, 10000));
    EXPECT_EQ(host.control.current_url(), QStringLiteral("https://r27-test.invalid/page"));
}

TEST(BrowserControl, MissingRuntimeKeepsTheAddressUntilTheEngineCanBeCreated) {
    if (EngineLibraryMapped())
        GTEST_SKIP() << "needs a process in which the engine is not loaded yet";
    QTemporaryDir empty;
    Site site;
    site.page("/late", "<p>late</p>");
    // Pointing the resources at an empty folder makes the runtime look missing. This must happen
    // before create(), which would otherwise load the engine.
    ScopedEnv no_resources("QTWEBENGINE_RESOURCES_PATH", empty.path().toUtf8());
    EXPECT_FALSE(framework::BrowserRuntimePresent());
    Host host;
    host.create();
    // The widget exists without an engine, so exists() and engine_ready() are separate states, and
    // a script asked for in this state gives an invalid value.
    EXPECT_TRUE(host.control.exists());
    EXPECT_FALSE(host.control.engine_ready());
    host.control.navigate(site.url("/late"));
    EXPECT_FALSE(host.control.run_script_and_wait(QStringLiteral("1")).isValid());
    // Long enough for the control to try again by itself; while the resources are missing, such
    // attempts must not load the library.
    PumpEventsFor(2500);
    EXPECT_FALSE(host.control.engine_ready());
    EXPECT_FALSE(EngineLibraryMapped());

    // The runtime appears: the control's next attempt creates the engine and
    // loads the kept address.
    no_resources.reset();
    EXPECT_TRUE(framework::BrowserRuntimePresent());
    // The test calls neither create() nor navigate() again, so a finished load shows that the
    // control retried unprompted and had kept the address.
    ASSERT_TRUE(PumpEventsUntil([&] { return host.loads > 0; }, 10000));
    EXPECT_EQ(host.control.current_url(), site.url("/late"));
}

TEST(BrowserControl, RuntimeCheckNeedsTheHelperProcessAndTheResources) {
    QTemporaryDir empty;
    // The check has to succeed in the normal environment first, or the two failures below would
    // prove nothing.
    EXPECT_TRUE(framework::BrowserRuntimePresent());
    {
        // The path names a file that does not exist. Each override has a block of its own, so only
        // one of the two requirements is broken at a time.
        ScopedEnv env("QTWEBENGINEPROCESS_PATH",
                      empty.filePath(QStringLiteral("QtWebEngineProcess")).toUtf8());
        EXPECT_FALSE(framework::BrowserRuntimePresent());
    }
    {
        ScopedEnv env("QTWEBENGINE_RESOURCES_PATH", empty.path().toUtf8());
        EXPECT_FALSE(framework::BrowserRuntimePresent());
    }
}

TEST(BrowserControl, BlackBackgroundShowsBeforeThePagePaints) {
    Site site;
    site.page("/slow", "<body style='background:#ffffff'>late</body>", 2000);
    framework::BrowserSettings black;
    black.default_background = QColor(0, 0, 0);
    Host host(black);
    host.window->resize(400, 300);
    host.create();
    host.control.navigate(site.url("/slow"));
    // The server holds the page back for 2000 ms, so after 700 ms nothing of it has arrived and
    // the pixel can only come from the default background.
    PumpEventsFor(700);
    EXPECT_EQ(host.pixel_at_centre(), QColor(0, 0, 0));
    // Once the page paints, its own white shows.
    ASSERT_TRUE(PumpEventsUntil([&] { return host.loads > 0; }, 10000));
    // A finished load does not mean that the picture has reached the widget, so the pixel is
    // polled and not read once.
    EXPECT_TRUE(
        PumpEventsUntil([&] { return host.pixel_at_centre() == QColor(255, 255, 255); }, 5000));
}

TEST(BrowserControl, PageScriptsRunOnlyWhenEnabled) {
    Site site;
    site.page("/s", "<script>chrome.webview.postMessage('ran')</script>");
    for (const bool enabled : {true, false}) {
        framework::BrowserSettings settings;
        settings.scripts_enabled = enabled;
        Host host(settings);
        host.create();
        ASSERT_TRUE(host.load(site.url("/s")));
        // A message is delivered separately from the end of the load. The pause lets it arrive
        // when scripts are on, and gives an unwanted one time to show up when they are off.
        PumpEventsFor(300);
        EXPECT_EQ(host.messages.size(), enabled ? 1u : 0u) << enabled;
    }
}

TEST(BrowserControl, DefaultContextMenuOnlyWhenEnabled) {
    Site site;
    site.page("/m", "<body style='height:100vh'>text</body>");
    for (const bool enabled : {true, false}) {
        framework::BrowserSettings settings;
        settings.default_context_menus_enabled = enabled;
        Host host(settings);
        host.create();
        ASSERT_TRUE(host.load(site.url("/m")));
        QWidget* view = host.control.widget()->findChild<QWidget*>();
        ASSERT_NE(view, nullptr);
        // The web engine's view takes its input through a child widget set as its focus proxy, so
        // the click must go there to reach the page.
        QWidget* target = view->focusProxy() ? view->focusProxy() : view;
        PumpEventsFor(200);
        QTest::mouseClick(target, Qt::RightButton, {}, QPoint(50, 50));
        // With menus disabled this waits the full 2 s, since the absence of a popup can only be
        // shown by letting time pass.
        const bool menu_shown =
            PumpEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
        EXPECT_EQ(menu_shown, enabled);
        // An open popup would stay active into the next round, where the disabled case would
        // mistake it for a menu of its own.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }
}

// An undefined result and a script that throws look the same to the caller: both give an invalid
// QVariant.
TEST(BrowserControl, RunScriptAndWaitGivesTheCompletionValue) {
    struct Case {
        const char* script;
        QVariant expected;
    } cases[] = {
        {"6 * 7", QVariant(42.0)},           {"'a' + 'b'", QVariant(QStringLiteral("ab"))},
        {"undefined", QVariant()},           {"throw new Error('no')", QVariant()},
        {"noSuchFunction('x')", QVariant()},
    };
    Site site;
    site.page("/p", "<p>p</p>");
    Host host;
    host.create();
    ASSERT_TRUE(host.load(site.url("/p")));
    for (const Case& c : cases) {
        const QVariant got = host.control.run_script_and_wait(QString::fromUtf8(c.script));
        // Validity is compared first because an invalid value also converts to an empty string.
        // Values are then compared as text, so 42 matches whether it arrives as an integer or as a
        // double.
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.script;
        if (c.expected.isValid()) {
            EXPECT_EQ(got.toString(), c.expected.toString()) << c.script;
        }
    }
}

TEST(BrowserControl, RunScriptAndWaitProcessesEventsMeanwhile) {
    Site site;
    site.page("/p", "<p>p</p>");
    Host host;
    host.create();
    ASSERT_TRUE(host.load(site.url("/p")));
    bool timer_fired = false;
    // A zero timer fires on the next pass of the event loop. Nothing pumps events between here and
    // the check except the wait itself, and the script's 300 ms of looping keep that wait open.
    QTimer::singleShot(0, [&] { timer_fired = true; });
    const QVariant got = host.control.run_script_and_wait(
        QStringLiteral("const t = Date.now(); while (Date.now() - t < 300) {} 'done'"));
    EXPECT_EQ(got, QVariant(QStringLiteral("done")));
    EXPECT_TRUE(timer_fired);
}

TEST(BrowserControl, HandlerOfAWebMessageCanWaitForAScript) {
    // Waiting inside an engine callback never completes; the control hands
    // messages over from the event queue, so this wait must finish.
    Site site;
    site.page("/p", "<title>answer</title><script>chrome.webview.postMessage('ask')</script>");
    Host host;
    QVariant answered;
    host.on_message = [&](const QString&) {
        answered = host.control.run_script_and_wait(QStringLiteral("document.title"), 5000);
    };
    host.create();
    host.control.navigate(site.url("/p"));
    // The handler runs inside this pump, so the pump cannot return before the handler's own nested
    // wait has ended and answered is set.
    ASSERT_TRUE(host.wait_for_messages(1));
    EXPECT_EQ(answered, QVariant(QStringLiteral("answer")));
}

TEST(BrowserControl, WaitEndsWhenTheWindowClosesOrTimeRunsOut) {
    Site site;
    site.page("/p", "<p>p</p>");
    // The endless loop keeps the script from ever completing, so the wait can end only by its time
    // limit or by the control going away.
    const QString never = QStringLiteral("new Promise(() => {}); while (true) {}");
    {
        Host host;
        host.create();
        ASSERT_TRUE(host.load(site.url("/p")));
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(host.control.run_script_and_wait(never, 500).isValid());
        // The lower bound is a little under the 500 ms limit because timers may fire slightly
        // early.
        EXPECT_GE(clock.elapsed(), 450);
        EXPECT_LT(clock.elapsed(), 5000);
    }
    {
        Host host;
        host.create();
        ASSERT_TRUE(host.load(site.url("/p")));
        // The timer fires inside the nested wait and destroys the widget under it. With a limit of
        // 60 s, returning in under 5 s shows that the closing ended the wait and not the clock.
        QTimer::singleShot(300, [&] { host.window.reset(); });
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(host.control.run_script_and_wait(never, 60000).isValid());
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(host.control.exists());
    }
}

TEST(BrowserControl, WebMessagesArriveAsTextInOrder) {
    const std::string big(200000, 'x');
    Site site;
    site.page("/post", R"(<script>
        const post = (v) => chrome.webview.postMessage(v);
        post('plain text');
        post({action: '1'});
        post({action: 1, params: ['标题']});
        post(1);
        post([1, 'a', null]);
        post(null);
        post(true);
        post("it's a \\ back\nslash\r\u2028\u2029 \"q\" 😀");
        post('\ud800 lone \udfff');
        post('t\nhttp://127.0.0.1:1\n5\nMfake\nx');
        post('')
        try { post(undefined); } catch (e) { post('threw ' + e.name); }
        post(')" + big + R"(');
        </script>)");
    Host host;
    host.create();
    host.control.navigate(site.url("/post"));
    // Strings arrive as they are and other values as JSON text, so the number 1 becomes "1".
    // Posting undefined throws in the page, whose catch block posts the error's name instead, so
    // the twelfth entry is "threw TypeError". The lone surrogates are built from QChar because
    // they have no valid UTF-8 form. Text containing line breaks must still be one message.
    const std::vector<QString> expected = {
        QStringLiteral("plain text"),
        QStringLiteral(R"({"action":"1"})"),
        QStringLiteral(R"({"action":1,"params":["标题"]})"),
        QStringLiteral("1"),
        QStringLiteral(R"([1,"a",null])"),
        QStringLiteral("null"),
        QStringLiteral("true"),
        QStringLiteral("it's a \\ back\nslash\r\u2028\u2029 \"q\" ") + QString::fromUtf8("😀"),
        QString(QChar(0xd800)) + QStringLiteral(" lone ") + QChar(0xdfff),
        QStringLiteral("t\nhttp://127.0.0.1:1\n5\nMfake\nx"),
        QString(),
        QStringLiteral("threw TypeError"),
        QString::fromStdString(big),
    };
    ASSERT_TRUE(host.wait_for_messages(expected.size()));
    // Leaves time for a surplus message to turn up, so that the size check catches duplicates as
    // well as losses.
    PumpEventsFor(200);
    ASSERT_EQ(host.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.messages[i].text, expected[i]) << i;
        EXPECT_EQ(host.messages[i].origin, site.origin()) << i;
    }
}

// Taken at once inside the engine's callback, the messages keep the page's
// order, also around one the handler hands back to the event loop; a wait
// asked for there runs its script without waiting.
TEST(BrowserControl, MessagesTakenAtOnceKeepTheirOrder) {
    Site site;
    site.page("/post", R"(<script>
        const post = (v) => chrome.webview.postMessage(v);
        post('a');
        post('later');
        post('b');
        setTimeout(() => post('wait'), 50);
        setTimeout(() => post('c'), 100);
        </script>)");
    Host host;
    // Set before create(), so the first message already takes the immediate path.
    host.control.messages_at_once = true;
    std::vector<QString> handled;  // text, "@once" inside the callback, "+" when more follow
    QVariant waited = QStringLiteral("not asked");
    // Replaces the callback installed by Host, so host.messages stays empty here and handled is
    // the record.
    host.control.web_message = [&](BrowserControl* sender, const QString& text, const QString&) {
        const bool at_once = sender->in_engine_callback();
        handled.push_back(text + (at_once ? "@once" : "") +
                          (sender->more_events_this_turn() ? "+" : ""));
        // Deferring only on the first, immediate delivery keeps the message from being put off
        // again when it comes back from the event loop.
        if (text == QLatin1String("later") && at_once) sender->deliver_later();
        if (text == QLatin1String("wait"))
            waited = sender->run_script_and_wait(QStringLiteral("window.ran = 7"));
    };
    host.create();
    host.control.navigate(site.url("/post"));
    ASSERT_TRUE(PumpEventsUntil([&] { return handled.size() >= 6; }, 10000));
    PumpEventsFor(200);
    // Five posts give six entries because "later" is handled twice. Once it is deferred, "b" has
    // to queue behind it, so both come from the event loop without "@once". The two timer posts
    // belong to later turns and are immediate again.
    const std::vector<QString> expected = {
        QStringLiteral("a@once+"), QStringLiteral("later@once+"), QStringLiteral("later+"),
        QStringLiteral("b"),       QStringLiteral("wait@once"),   QStringLiteral("c@once"),
    };
    EXPECT_EQ(handled, expected);
    // waited started out as a valid string, so an invalid value shows that the handler did ask and
    // got no result. The next check shows that the script ran all the same.
    EXPECT_FALSE(waited.isValid());
    EXPECT_EQ(host.control.run_script_and_wait(QStringLiteral("window.ran")).toInt(), 7);
}

TEST(BrowserControl, EveryFrameReportsItsOwnOrigin) {
    Site app;
    Site other;
    other.page("/frame", "<script>chrome.webview.postMessage('from the other site')</script>");
    app.page("/same",
             "<script>chrome.webview.postMessage('from a frame of the same site')</script>");
    app.page(
        "/top",
        "<script>chrome.webview.postMessage('from the top')</script>"
        "<iframe src='" +
            other.url("/frame", "localhost").toStdString() +
            "'></iframe>"
            "<iframe src='/same'></iframe>"
            "<iframe sandbox='allow-scripts' "
            "srcdoc=\"<script>chrome.webview.postMessage('from a sandbox')</script>\"></iframe>");
    Host host;
    host.create();
    host.control.navigate(app.url("/top"));
    ASSERT_TRUE(host.wait_for_messages(4));
    // The frames load independently, so their messages have no fixed order; they are looked up by
    // text.
    std::map<QString, QString> origin_of;
    for (const Message& m : host.messages) origin_of[m.text] = m.origin;
    EXPECT_EQ(origin_of[QStringLiteral("from the top")], app.origin());
    EXPECT_EQ(origin_of[QStringLiteral("from a frame of the same site")], app.origin());
    EXPECT_EQ(origin_of[QStringLiteral("from the other site")], other.origin("localhost"));
    // A sandbox without allow-same-origin gives the frame an opaque origin, which browsers write
    // as "null".
    EXPECT_EQ(origin_of[QStringLiteral("from a sandbox")], QStringLiteral("null"));
}

TEST(BrowserControl, PageCannotPostWithAnotherOrigin) {
    // The relay's console channel and event are the page's to see, but not
    // to forge: whatever the page does, its messages carry its own origin.
    Site site;
    site.page("/forge", R"(<script>
        console.log('00000000\nhttp://127.0.0.1:1\nforged by console');
        window.addEventListener = () => {};
        try { Object.defineProperty(document, 'location', {value: {origin: 'http://127.0.0.1:1'}}); } catch (e) {}
        try { Object.defineProperty(window, 'origin', {value: 'http://127.0.0.1:1'}); } catch (e) {}
        chrome.webview.postMessage('after tampering');
        </script>)");
    Host host;
    host.create();
    host.control.navigate(site.url("/forge"));
    ASSERT_TRUE(host.wait_for_messages(1));
    PumpEventsFor(300);
    // The page posts just once, so a second message would mean that the line written to the
    // console had been taken for a post.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("after tampering"));
    EXPECT_EQ(host.messages[0].origin, site.origin());
}

// What the control says in the log while a test runs.
class FrameworkLog {
public:
    FrameworkLog() {
        // A Qt message handler is a plain function without a context argument, so it reaches the
        // list through this static pointer. It is set before the handler is installed and cleared
        // after the handler is removed; only one FrameworkLog may exist at a time.
        lines_ = &lines;
        previous_ = qInstallMessageHandler(&FrameworkLog::Handle);
    }
    ~FrameworkLog() {
        qInstallMessageHandler(previous_);
        lines_ = nullptr;
    }
    // Counts lines that contain the text, not occurrences: a line with two matches adds one.
    int count(const char* text) const {
        int n = 0;
        for (const QString& line : lines) n += line.contains(QLatin1String(text));
        return n;
    }
    QStringList lines;

private:
    // Keeps one logging category and drops the rest. Nothing is passed on to the previous handler,
    // so other Qt output is silent while this object lives.
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (lines_ && context.category && QByteArray(context.category) == "r27.framework")
            lines_->push_back(text);
    }
    static inline QStringList* lines_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// A renderer that ends again shortly after each reload is reloaded after a
// pause that doubles (1 s, 2 s, 4 s); the third end within a minute loads the
// fallback; the log says the first end and the start of the pauses, not each
// end, and once the renderer lives, that it does.
TEST(BrowserControl, RendererThatKeepsEndingIsReloadedAfterGrowingPauses) {
    Site site;
    site.page("/page", "<!doctype html><title>page</title>");
    site.page("/fallback", "<!doctype html><title>fallback</title>");
    FrameworkLog log;
    Host host;
    host.control.renderer_fallback_address = site.url("/fallback");
    int fell_back = 0;
    host.control.renderer_fell_back = [&](BrowserControl*) { ++fell_back; };
    host.create();
    ASSERT_TRUE(host.load(site.url("/page")));

    const int least_pause_ms[] = {0, 1000, 2000, 4000};
    // The first two ends bring "/page" back and the third and fourth load "/fallback", so
    // renderer_fell_back is called twice. The clock starts before the kill, and only a lower bound
    // is checked, since the time to start a renderer and load the page comes on top of the pause.
    for (int end = 0; end < 4; ++end) {
        SCOPED_TRACE(end + 1);
        const int loads = host.loads;
        QElapsedTimer clock;
        clock.start();
        ASSERT_GE(browser_testing::KillRenderers(::getpid()), 1);
        ASSERT_TRUE(PumpEventsUntil([&] { return host.loads > loads; }, 15000));
        EXPECT_GE(clock.elapsed(), least_pause_ms[end]);
        EXPECT_EQ(host.control.current_url(), site.url(end < 2 ? "/page" : "/fallback"));
    }
    EXPECT_EQ(fell_back, 2);
    EXPECT_EQ(log.count("the page renderer of"), 2) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.count("ended again shortly after its reload"), 1);

    ASSERT_TRUE(PumpEventsUntil([&] { return log.count("lives again") == 1; }, 12000))
        << log.lines.join(u'\n').toStdString();
    // Lived: the next end is reloaded at once again, and said.
    const int loads = host.loads;
    ASSERT_GE(browser_testing::KillRenderers(::getpid()), 1);
    ASSERT_TRUE(PumpEventsUntil([&] { return host.loads > loads; }, 15000));
    // The log covers the whole test: one such line is from the very first end and one from this
    // end, which starts a new series.
    EXPECT_EQ(log.count("ended: "), 2);
}

// The helper every renderer is forked from ends: it is collected at once (no
// zombie), the first renderer end after it reports the engine as failed, and
// the control does not load in a loop meanwhile.
TEST(BrowserControl, EngineWhoseRendererHelperEndedIsReportedAndNotLoadedInALoop) {
    Site site;
    site.page("/page", "<!doctype html><title>page</title>");
    FrameworkLog log;
    QStringList failures;
    framework::SetBrowserEngineFailedHandler([&](const QString& why) { failures << why; });
    Host host;
    host.control.renderer_fallback_address = site.url("/page");
    host.create();
    ASSERT_TRUE(host.load(site.url("/page")));
    // Taken while the helper is alive, because the renderers it started are needed again after it
    // has been killed.
    const browser_testing::RendererZygote zygote = browser_testing::FindRendererZygote(::getpid());
    // Zero means that none was found. The test must stop here, because kill() with pid 0 would
    // signal the test's own process group.
    ASSERT_NE(zygote.pid, 0);

    ::kill(static_cast<pid_t>(zygote.pid), SIGKILL);
    // State 0 stands for a process that is gone altogether; a zombie would still have an entry and
    // a state.
    EXPECT_TRUE(
        PumpEventsUntil([&] { return browser_testing::ProcessState(zygote.pid) == 0; }, 3000))
        << browser_testing::ProcessState(zygote.pid);
    EXPECT_TRUE(failures.isEmpty());  // the page still shows: nothing to restart for yet
    // With the helper dead, these renderers cannot be replaced, so their end is what brings the
    // failure to light.
    for (const qint64 renderer : zygote.renderers) ::kill(static_cast<pid_t>(renderer), SIGKILL);
    ASSERT_TRUE(PumpEventsUntil([&] { return !failures.isEmpty(); }, 5000));
    EXPECT_TRUE(failures.front().contains(QStringLiteral("helper process %1").arg(zygote.pid)))
        << failures.front().toStdString();

    // Every load fails at once now; the pauses keep it to a few in 8 s, and
    // the log to a few lines.
    PumpEventsFor(8000);
    EXPECT_LE(failures.size(), 5) << failures.join(u'\n').toStdString();
    EXPECT_LE(log.lines.size(), 4) << log.lines.join(u'\n').toStdString();
    // The handler is global and refers to the local failures list, so it has to be removed before
    // the list goes out of scope.
    framework::SetBrowserEngineFailedHandler(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The engine keeps its profile under the data folder; keep it out of the
    // real home.
    QTemporaryDir data;
    // Both variables are set before QApplication and the engine exist, so neither can pick up the
    // real folders. The temporary folder is declared before the application and is therefore
    // removed after it has been destroyed.
    qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", data.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
