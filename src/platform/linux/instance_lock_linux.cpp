#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/instance_lock.h"
#include "platform/log.h"

namespace platform {

namespace {

/// A folder of this user only: a real folder (not a link), owned by the
/// user, closed to everyone else.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

/// Where the instance lock lives, whatever the environment of this start: the
/// session's runtime folder, the same folder found by the user id when the
/// environment does not name it (cron, su, ssh) or names one that is not the
/// user's alone (the base directory specification's rule: then another user
/// could hold the lock), else the temporary folder.
/// shared: the folder is open to other users, so the file must be checked.
QByteArray InstanceLockPath(const QString& tag, bool* shared) {
    const QByteArray name = QFile::encodeName(tag) + ".lock";
    *shared = false;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // A link to the user's own runtime folder is the user's folder too.
        struct stat info {};
        if (::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & 077) == 0)
            return runtime + '/' + name;
        qCWarning(LogPlatform) << "XDG_RUNTIME_DIR" << runtime
                               << "is not this user's private folder; it is not used";
    }
    const QByteArray by_uid = "/run/user/" + QByteArray::number(::getuid());
    if (IsPrivateFolder(by_uid)) return by_uid + '/' + name;
    *shared = true;
    // One file per user: "QZRP27-1000.lock".
    return QFile::encodeName(QDir::tempPath()) + '/' + QFile::encodeName(tag) + '-' +
           QByteArray::number(::getuid()) + ".lock";
}

}  // namespace

bool AcquireInstanceLock(const QString& tag) {
    bool shared = false;
    const QByteArray path = InstanceLockPath(tag, &shared);
    // O_NOFOLLOW: in a folder everyone may write, a link planted under the
    // lock's name must not make this user create or lock a file elsewhere.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(LogPlatform) << "instance lock" << path << "not opened:" << strerror(errno)
                               << "- running without it";
        return true;  // no marker possible: run unguarded
    }
    if (shared) {
        // A file someone else made (or opened to everyone) could be held by
        // them for ever and keep this user's program from starting; it is
        // not used as the marker.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            (info.st_mode & 077) != 0) {
            qCWarning(LogPlatform) << "instance lock" << path
                                   << "belongs to someone else or is open to others - running "
                                      "without it";
            ::close(fd);
            return true;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;  // fd stays open (and locked) until the process ends
    }
    const bool held_elsewhere = (errno == EWOULDBLOCK);
    ::close(fd);
    return !held_elsewhere;
}

}  // namespace platform
