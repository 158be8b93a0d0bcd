#include <unistd.h>

#include <QFileInfo>
#include <QUrl>

#include "platform/paths.h"

namespace platform {

QString ProgramPath() {
    // Read once: after the running file has been renamed (an update moves it
    // aside), /proc/self/exe names the new name, while the program keeps
    // working with the name it was started under.
    static const QString path = [] {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return QString();
        QByteArray p(buffer, n);
        // The kernel appends " (deleted)" once the file is gone.
        if (p.endsWith(" (deleted)") && ::access(p.constData(), F_OK) != 0) p.chop(10);
        return DecodePath(p);
    }();
    return path;
}

QString ProgramDirectory() {
    const QString path = ProgramPath();
    const qsizetype cut = path.lastIndexOf(PathSeparator());
    return cut < 0 ? QString() : path.left(cut);
}

QString ProgramFileName() {
    const QString path = ProgramPath();
    return path.mid(path.lastIndexOf(PathSeparator()) + 1);
}

QString InProgramDirectory(const QString& file_name) {
    const QString folder = ProgramDirectory();
    if (folder.isEmpty()) return QString();
    return folder + PathSeparator() + file_name;
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at bytes[i] (no overlong forms,
// no surrogates, nothing above U+10FFFF), 0 when there is none.
qsizetype Utf8SequenceAt(QByteArrayView bytes, qsizetype i) {
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    const qsizetype rest = bytes.size() - i;
    const auto tail = [&](qsizetype k) { return k < rest && (at(i + k) & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return tail(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        const unsigned char b1 = at(i + 1);
        if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
        if (b == 0xED && b1 >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        const unsigned char b1 = at(i + 1);
        if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
        if (b == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

QString DecodePath(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype run = i;
        qsizetype n = 0;
        while (run < bytes.size() && (n = Utf8SequenceAt(bytes, run)) > 0) run += n;
        if (run > i) path += QString::fromUtf8(bytes.sliced(i, run - i));
        if (run < bytes.size()) {
            path +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[run])));
            ++run;
        }
        i = run;
    }
    return path;
}

QByteArray EncodePath(const QString& path) {
    if (!HasForeignBytes(path)) return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    qsizetype i = 0;
    while (i < path.size()) {
        qsizetype run = i;
        while (run < path.size()) {
            const char16_t c = path[run].unicode();
            if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
                (run == 0 || !path[run - 1].isHighSurrogate()))
                break;
            ++run;
        }
        bytes += path.mid(i, run - i).toUtf8();
        if (run < path.size()) bytes += static_cast<char>(path[run].unicode() - kEscapeBase);
        i = run + 1;
    }
    return bytes;
}

bool HasForeignBytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
            (i == 0 || !path[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

QString LocalFileAddress(const QString& path) {
    if (!HasForeignBytes(path)) return QUrl::fromLocalFile(path).toString();
    return QString::fromLatin1("file://" + EncodePath(path).toPercentEncoding("/"));
}

QChar PathSeparator() { return QLatin1Char('/'); }

QString ShortcutExtension() { return QStringLiteral(".desktop"); }
QString ScriptExtension() { return QStringLiteral(".sh"); }
QString ExecutableExtension() { return QString(); }

}  // namespace platform
