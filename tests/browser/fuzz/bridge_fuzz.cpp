// libFuzzer target: the page bridge's handling of what pages post. The first
// input byte picks the part, the rest is its input:
//  0  the origin check on an origin (UTF-8): an accepted origin must be the
//     web application's own: "http://" (letters in any case), then a host
//     the system's address parser reads as 127.0.0.1 (it takes the short
//     forms URLs allow, "127.1"), ":" and the port 8316, then nothing, a
//     path, a query or a fragment (a user part before the host is passed
//     over: it does not change where the address leads);
//  1  the onNativeResult literal on a text (UTF-8 for bit 1 clear, raw UTF-16
//     code units for bit 1 set, which reaches lone surrogates): the page
//     function, run by the real script engine, must receive the text exactly;
//  2  a page message: origin and message text (UTF-8), cut at the first zero
//     byte, handed to the page bridge: from any origin the check refuses,
//     nothing may happen (no identity query, no title, no payment window, no
//     payment address).

#include <arpa/inet.h>

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "browser/browser_host.h"
#include "browser/page_bridge.h"
#include "framework/browser_control.h"
#include "framework/worker.h"
#include "script/script_host.h"

namespace {

void Fail(const char* what, const QString& input) {
    std::fprintf(stderr, "bridge_fuzz: %s\n%s\n", what, qUtf8Printable(input));
    std::abort();
}

const QString kWebApp = QStringLiteral("http://127.0.0.1:8316");

class RecordingHost : public BrowserHost {
public:
    void set_payment_address(const QString&) override { ++calls; }
    void open_payment_window() override { ++calls; }
    platform::WindowHandle payment_window_handle() const override {
        ++calls;
        return 0;
    }
    mutable int calls = 0;
};

void CheckOrigin(const QString& origin) {
    if (!IsWebAppOrigin(origin)) return;
    // Control characters are dropped as the address parser in tolerant mode
    // drops them; the engine never reports an origin that holds one.
    QString lower;
    for (QChar c : origin) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) continue;
        lower += c >= u'A' && c <= u'Z' ? QChar(c.unicode() - u'A' + u'a') : c;
    }
    const QString scheme = QStringLiteral("http://");
    qsizetype end = scheme.size();
    while (end < lower.size() && lower[end] != u'/' && lower[end] != u'?' && lower[end] != u'#')
        ++end;
    // A user part (even an empty one, "http://@host") does not change where
    // the address leads; the host is what follows it.
    QString authority = lower.mid(scheme.size(), end - scheme.size());
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    const qsizetype colon = authority.lastIndexOf(u':');
    bool port_ok = false;
    const int port = colon < 0 ? 0 : authority.mid(colon + 1).toInt(&port_ok, 10);
    // The host must be a spelling of 127.0.0.1: the address parser takes
    // the numeric short forms ("127.1", "0x7f.1") and a stray sign, but a
    // name of another host never passes.
    const QString host = colon < 0 ? QString() : authority.left(colon);
    in_addr address{};
    QString digits = host;
    digits.remove(u'+');
    const bool host_ok = !host.isEmpty() && host.toLatin1() == host.toUtf8() &&
                         inet_aton(digits.toLatin1().constData(), &address) != 0 &&
                         ntohl(address.s_addr) == 0x7F000001;
    if (!lower.startsWith(scheme) || !port_ok || port != 8316 || !host_ok)
        Fail("an origin other than the web application's was accepted", origin);
}

void CheckLiteral(const QString& text) {
    static JsContextHandle context = nullptr;
    static L_JavaScript engine;
    if (!context) {
        engine.CreateInstance(context);
        if (!context) Fail("no script engine", QString());
    }
    script::EnsureCurrent(engine.runtime, context);
    if (!script::RunForSuccess(
            QStringLiteral("var got = null; function onNativeResult(t) { got = t; }")))
        Fail("page function not defined", QString());
    if (!script::RunForSuccess(NativeResultScript(text))) Fail("the literal does not run", text);
    // Compared inside the engine with the text spelt as code unit numbers, so
    // that only the literal is under test.
    QString expected = QStringLiteral("String.fromCharCode(");
    for (qsizetype i = 0; i < text.size(); ++i)
        expected += (i ? QStringLiteral(",") : QString()) + QString::number(text[i].unicode());
    expected += u')';
    if (script::RunForText(QStringLiteral("got === ") + expected) != QLatin1String("true"))
        Fail("the page received another text", text);
}

void CheckMessage(const QString& origin, const QString& text) {
    // Never created: an identity answer finds no page and is dropped.
    static auto* control = new framework::BrowserControl(QStringLiteral("Edge浏览框1"), 102);
    static auto* identity_worker = new framework::Worker(QStringLiteral("r27-identity"));
    static RecordingHost host;
    static int titles = 0;
    static PageBridge* bridge = [] {
        auto* b = new PageBridge(
            {.identity_query =
                 [](std::function<void(const QString&)> answer) {
                     identity_worker->run<QString>([] { return QString(); }, std::move(answer));
                 },
             .set_title = [](const QString&) { ++titles; },
             .serves = [](const framework::BrowserControl* c) { return c == control; }});
        b->set_host(&host);
        return b;
    }();
    // Idle before the message, so that afterwards busy() says whether it
    // asked for the identity.
    while (identity_worker->busy()) QCoreApplication::processEvents();
    host.calls = 0;
    titles = 0;
    CheckOrigin(origin);
    const bool accepted = IsWebAppOrigin(origin);
    bridge->receive(control, text, origin);
    if (!accepted && (host.calls != 0 || titles != 0 || identity_worker->busy()))
        Fail("a refused origin's message was acted on", origin + QLatin1Char('\n') + text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("R27_WEBAPP_SERVER", kWebApp.toUtf8());
    qputenv("QT_LOGGING_RULES", "r27.*=false");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    switch (mode % 3) {
    case 0:
        CheckOrigin(QString::fromUtf8(rest, length));
        break;
    case 1:
        if (mode & 2) {
            QString text;
            for (qsizetype i = 0; i + 1 < length; i += 2)
                text += QChar(static_cast<char16_t>(std::uint8_t(rest[i]) |
                                                    (std::uint8_t(rest[i + 1]) << 8)));
            CheckLiteral(text);
        } else {
            CheckLiteral(QString::fromUtf8(rest, length));
        }
        break;
    default: {
        const QByteArray bytes(rest, length);
        const qsizetype zero = bytes.indexOf('\0');
        const QString origin = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
        const QString text = zero < 0 ? QString() : QString::fromUtf8(bytes.mid(zero + 1));
        CheckMessage(origin, text);
    }
    }
    return 0;
}
