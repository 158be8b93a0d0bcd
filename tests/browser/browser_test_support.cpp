#include "browser_test_support.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <map>
#include <vector>

#include "framework/resources.h"
#include "platform/paths.h"
#include "util/program_files.h"

namespace browser_testing {

TemporaryHome::TemporaryHome() {
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir_.filePath(QStringLiteral(".cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral(".config")).toUtf8());
}

LoadingPageBesideProgram::LoadingPageBesideProgram()
    : path_(platform::ProgramDirectory() + QLatin1Char('/') +
            program_files::kLoadingPage.toString()) {
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(framework::LoadResourceBytes(resource_numbers::kLoadingPage,
                                                framework::kResourceRcData));
}

LoadingPageBesideProgram::~LoadingPageBesideProgram() { QFile::remove(path_); }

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

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

namespace {

// A process's arguments; the engine's helpers may set their title, which
// rewrites the command line as one text, whose words then count.
QList<QByteArray> Arguments(qint64 pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> words;
    for (const QByteArray& argument : cmdline.readAll().split('\0')) words += argument.split(' ');
    return words;
}

}  // namespace

int KillRenderers(qint64 pid) {
    const auto arguments = [](qint64 p) { return Arguments(p); };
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

namespace {

// The fields of /proc/<pid>/stat after the command name (which is in
// parentheses and may hold blanks): state, parent, ...
QList<QByteArray> StatFields(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

}  // namespace

RendererZygote FindRendererZygote(qint64 pid) {
    RendererZygote found;
    for (const qint64 p : ProcessTree(pid)) {
        const QList<QByteArray> fields = StatFields(p);
        if (fields.size() < 2) continue;
        const qint64 parent = fields[1].toLongLong();
        const QList<QByteArray> args = Arguments(p);
        if (parent == pid && args.contains("--type=zygote") &&
            !args.contains("--no-zygote-sandbox"))
            found.pid = p;
    }
    if (found.pid == 0) return found;
    for (const qint64 p : ProcessTree(found.pid))
        if (p != found.pid) found.renderers.push_back(p);
    return found;
}

char ProcessState(qint64 pid) {
    const QList<QByteArray> fields = StatFields(pid);
    return fields.isEmpty() || fields[0].isEmpty() ? 0 : fields[0].at(0);
}

double CpuSeconds(qint64 pid) {
    // utime and stime are the 14th and 15th fields, the 12th and 13th after
    // the name.
    const QList<QByteArray> fields = StatFields(pid);
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace browser_testing
