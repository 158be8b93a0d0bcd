#include "browser_test_support.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <map>
#include <vector>

namespace browser_testing {

Served::Served(const std::function<void(httplib::Server&)>& add) {
    // One request per connection, and idle connections (the engine opens
    // some ahead of need) dropped soon, so that stop() does not wait for them.
    server_.set_keep_alive_max_count(1);
    server_.set_read_timeout(0, 300000);
    add(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

Served::~Served() {
    server_.stop();
    thread_.join();
}

QString Served::base(const char* host) const {
    return QStringLiteral("http://%1:%2").arg(QLatin1String(host)).arg(port_);
}

QColor PixelOf(quint64 window, int x, int y) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !window) return QColor();
    const QImage image = screen->grabWindow(static_cast<WId>(window), x, y, 1, 1).toImage();
    if (image.isNull()) return QColor();
    return image.pixelColor(0, 0);
}

Shown ShownIn(quint64 window) {
    const QColor c = PixelOf(window, 20, 20);
    if (!c.isValid()) return Shown::Nothing;
    // The web application's page background.
    if (c == QColor(0xf4, 0xf7, 0xfb)) return Shown::WebApp;
    // The loading page's gradient starts pink (#ffeff6) at the top left.
    if (c.red() >= 0xf0 && c.green() >= 0xe4 && c.green() < c.red() && c.blue() >= 0xec &&
        c.blue() < c.red())
        return Shown::LoadingPage;
    return Shown::Other;
}

namespace {

double PssMb(qint64 pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

}  // namespace

std::vector<qint64> ProcessTree(qint64 pid) {
    // Parents of every process, from /proc/<pid>/stat (the field after the
    // command name, which is in parentheses and may hold blanks).
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 p = entry.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1) children.emplace(fields[1].toLongLong(), p);
    }
    std::vector<qint64> tree;
    std::vector<qint64> pending{pid};
    while (!pending.empty()) {
        const qint64 p = pending.back();
        pending.pop_back();
        tree.push_back(p);
        const auto [begin, end] = children.equal_range(p);
        for (auto it = begin; it != end; ++it) pending.push_back(it->second);
    }
    return tree;
}

double ProcessTreePssMb(qint64 pid) {
    double total = 0;
    for (const qint64 p : ProcessTree(pid)) total += PssMb(p);
    return total;
}

int KillRenderers(qint64 pid) {
    const auto arguments = [](qint64 p) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p));
        return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0')
                                                 : QList<QByteArray>();
    };
    // Renderers are forked from the engine's sandboxed zygote and keep its
    // command line; without a zygote they are started as "--type=renderer".
    // The other zygote ("--no-zygote-sandbox") forks utility processes.
    const auto is_renderer_zygote = [](const QList<QByteArray>& args) {
        return args.contains("--type=zygote") && !args.contains("--no-zygote-sandbox");
    };
    int killed = 0;
    for (const qint64 p : ProcessTree(pid)) {
        const QList<QByteArray> args = arguments(p);
        bool renderer = args.contains("--type=renderer");
        if (!renderer && is_renderer_zygote(args)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                renderer =
                    fields.size() > 1 && is_renderer_zygote(arguments(fields[1].toLongLong()));
            }
        }
        if (renderer && ::kill(static_cast<pid_t>(p), SIGKILL) == 0) ++killed;
    }
    return killed;
}

}  // namespace browser_testing
