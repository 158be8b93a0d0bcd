#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/process.h"

namespace platform {

quint32 CurrentProcessId() { return static_cast<quint32>(::getpid()); }
quint32 CurrentUserId() { return static_cast<quint32>(::getuid()); }
bool RunningAsRoot() { return ::geteuid() == 0; }

namespace {

QString ExecutableBaseName(const QByteArray& pid) {
    char buffer[4096];
    const QByteArray link = "/proc/" + pid + "/exe";
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n > 0) {
        QString target = DecodePath(QByteArrayView(buffer, n));
        if (target.endsWith(QStringLiteral(" (deleted)"))) target.chop(10);
        return target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Processes of other users (or kernel threads) hide their exe link: the
    // short command name is all there is.
    QFile comm(QString::fromLatin1("/proc/" + pid + "/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(comm.readAll()).trimmed();
}

}  // namespace

QList<ProcessEntry> ListProcesses() {
    QList<ProcessEntry> result;
    DIR* proc = ::opendir("/proc");
    if (!proc) return result;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (pid == 0 || *end != '\0') continue;
        struct stat info {};
        const QByteArray pid_text(entry->d_name);
        if (::stat(("/proc/" + pid_text).constData(), &info) != 0) continue;
        ProcessEntry e;
        e.pid = static_cast<quint32>(pid);
        e.uid = info.st_uid;
        e.file_name = ExecutableBaseName(pid_text);
        result.push_back(e);
    }
    ::closedir(proc);
    std::sort(result.begin(), result.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return result;
}

void EndProcessNow(int code) { ::_exit(code); }

}  // namespace platform
