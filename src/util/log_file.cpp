#include "util/log_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr std::uintmax_t kRotateAt = 1024 * 1024;
constexpr int kOldFiles = 3;

struct Log {
    std::mutex mutex;
    std::filesystem::path path;
    std::FILE* file = nullptr;
    std::uintmax_t size = 0;
};

// Never destroyed: messages still arrive while static objects are destroyed
// at exit.
Log& TheLog() {
    static Log* log = new Log;
    return *log;
}

// A message raised while a message is written (Qt warning about a file, say)
// would take the lock a second time.
thread_local bool t_writing = false;

std::filesystem::path ToPath(const QString& path) {
    return platform::EncodePath(path).toStdString();
}

void CloseLocked(Log& log) {
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
    log.size = 0;
}

void OpenLocked(Log& log) {
    CloseLocked(log);
    std::error_code error;
    // The log's own folder is made private to the user; one that others may
    // write gets no log (see OpenForAppending).
    const std::filesystem::path folder = log.path.parent_path();
    std::filesystem::create_directories(folder.parent_path(), error);
    if (std::filesystem::create_directory(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    // Close on exec, so that the programs this one starts (the restart
    // script, the hand-over, xdg-open) do not hold the log open; never
    // through a link, nor in a folder others may write.
    log.file = platform::OpenForAppending(platform::DecodePath(log.path.native()));
    if (!log.file) return;
    std::fseek(log.file, 0, SEEK_END);
    const long at = std::ftell(log.file);
    log.size = at > 0 ? static_cast<std::uintmax_t>(at) : 0;
}

std::filesystem::path OldFile(const Log& log, int n) {
    std::filesystem::path old = log.path;
    // Appended in two steps: "." + std::to_string(n) makes GCC 12 warn
    // (-Wrestrict, a false positive of its string inlining at -O3).
    old += '.';
    old += std::to_string(n);
    return old;
}

void RotateLocked(Log& log) {
    CloseLocked(log);
    std::error_code error;
    std::filesystem::remove(OldFile(log, kOldFiles), error);
    for (int n = kOldFiles - 1; n >= 1; --n)
        std::filesystem::rename(OldFile(log, n), OldFile(log, n + 1), error);
    std::filesystem::rename(log.path, OldFile(log, 1), error);
    OpenLocked(log);
}

const char* LevelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

void WriteMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray err = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(err.constData(), 1, static_cast<size_t>(err.size()), stderr);
    std::fflush(stderr);
    if (t_writing) return;
    t_writing = true;

    QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    line += " [" + QByteArray::number(QCoreApplication::applicationPid()) + "] " + LevelName(type) +
            ' ';
    if (context.category && qstrcmp(context.category, "default") != 0)
        line += QByteArray(context.category) + ": ";
    line += message.toUtf8() + '\n';

    Log& log = TheLog();
    {
        std::lock_guard lock(log.mutex);
        const auto length = static_cast<std::uintmax_t>(line.size());
        if (log.file && log.size > 0 && log.size + length > kRotateAt) RotateLocked(log);
        if (log.file) {
            // A full disk or a removed folder loses the line, never the program.
            if (std::fwrite(line.constData(), 1, length, log.file) == length &&
                std::fflush(log.file) == 0) {
                log.size += length;
            }
        }
    }
    t_writing = false;
}

}  // namespace

QString LogFilePath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/r27-desktop/r27-desktop.log");
}

void InstallLogFile() {
    Log& log = TheLog();
    {
        std::lock_guard lock(log.mutex);
        log.path = ToPath(LogFilePath());
        OpenLocked(log);
    }
    qInstallMessageHandler(WriteMessage);
}
