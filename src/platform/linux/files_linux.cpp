#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

namespace {

// The temporary name of a file being written: hidden, beside its target,
// with a marker the next start looks for.
constexpr char kNewFileMarker[] = ".r27-new-";
constexpr qint64 kWriteBackStep = 16 << 20;

mode_t ToMode(QFileDevice::Permissions permissions) {
    mode_t mode = 0;
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) mode |= S_IRUSR;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) mode |= S_IWUSR;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther) mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

QFileDevice::Permissions FromMode(mode_t mode) {
    QFileDevice::Permissions p;
    if (mode & S_IRUSR) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IXUSR) p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & S_IRGRP) p |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP) p |= QFileDevice::WriteGroup;
    if (mode & S_IXGRP) p |= QFileDevice::ExeGroup;
    if (mode & S_IROTH) p |= QFileDevice::ReadOther;
    if (mode & S_IWOTH) p |= QFileDevice::WriteOther;
    if (mode & S_IXOTH) p |= QFileDevice::ExeOther;
    return p;
}

QString Reason(const char* step, int error) {
    return QString::fromLatin1(step) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
}

bool IsNewFileName(const char* name) {
    // "." + target + marker + six characters
    const size_t length = std::strlen(name);
    const size_t marker = sizeof kNewFileMarker - 1;
    if (name[0] != '.' || length < 1 + 1 + marker + 6) return false;
    return std::strncmp(name + length - 6 - marker, kNewFileMarker, marker) == 0;
}

}  // namespace

NewFile::NewFile(QString path, QFileDevice::Permissions mode)
    : path_(std::move(path)), mode_(mode) {}

NewFile::~NewFile() {
    if (!committed_) discard();
    if (fd_ >= 0) ::close(fd_);
}

bool NewFile::fail(const char* step) {
    error_ = Reason(step, errno);
    discard();
    return false;
}

void NewFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
}

bool NewFile::open() {
    const QByteArray target = EncodePath(path_);
    const qsizetype cut = target.lastIndexOf('/');
    if (target.isEmpty() || cut == target.size() - 1) {
        errno = EINVAL;
        return fail("open");
    }
    const QByteArray folder = target.left(cut + 1);
    const QByteArray name = target.mid(cut + 1);
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray suffix(6, '0');
        for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(62)];
        const QByteArray temp = folder + '.' + name + kNewFileMarker + suffix;
        // O_EXCL: a name that exists, a link included, is never opened.
        fd_ = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            temp_ = temp;
            // The mode as given, whatever the umask.
            if (::fchmod(fd_, ToMode(mode_)) != 0) return fail("fchmod");
            return true;
        }
        if (errno != EEXIST) return fail("open");
    }
    return fail("open");
}

bool NewFile::write(QByteArrayView bytes) {
    if (fd_ < 0) return false;
    const char* data = bytes.data();
    size_t size = static_cast<size_t>(bytes.size());
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return fail("write");
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += n;
    }
    // A large file (the new program) goes to disk while it is written, so
    // that the sync before the rename has little left to wait for.
    if (written_ - flushed_ >= kWriteBackStep) {
        ::sync_file_range(fd_, flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
        flushed_ = written_;
    }
    return true;
}

bool NewFile::commit(bool keep_open) {
    if (fd_ < 0) return false;
    if (::fsync(fd_) != 0) return fail("fsync");
    const QByteArray target = EncodePath(path_);
    // In a folder others may write, what another user put under the name is
    // theirs and stays; in the user's own folder it is replaced.
    struct stat existing {};
    struct stat folder {};
    const qsizetype cut = target.lastIndexOf('/');
    const QByteArray folder_path = cut == 0 ? QByteArray("/") : target.left(cut);
    if (::lstat(target.constData(), &existing) == 0 && existing.st_uid != ::geteuid() &&
        (::stat(folder_path.constData(), &folder) != 0 ||
         (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        errno = EPERM;
        return fail("replace another user's file");
    }
    if (!keep_open) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail("close");
    }
    if (::rename(temp_.constData(), target.constData()) != 0) return fail("rename");
    temp_.clear();
    committed_ = true;
    return true;
}

bool WriteNewFile(const QString& path, QByteArrayView bytes, QFileDevice::Permissions mode,
                  QString* error) {
    NewFile file(path, mode);
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok && error) *error = file.error();
    return ok;
}

int RemoveLeftoverNewFiles(const QString& folder) {
    const QByteArray native = EncodePath(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir) return 0;
    int removed = 0;
    const int dir_fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (!IsNewFileName(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

namespace {

int OpenRegular(const QString& path) {
    const int fd = ::open(EncodePath(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads of a regular file never block; the flag only kept open() from
    // waiting for a pipe's writer.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

bool OpenRegularFile(const QString& path, QFile& file) {
    const int fd = OpenRegular(path);
    if (fd < 0) return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

ReadResult ReadRegularFile(const QString& path, QByteArray* bytes, QString* error) {
    bytes->clear();
    const int fd = OpenRegular(path);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        if (error) *error = Reason(errno == EINVAL ? "not a regular file" : "open", errno);
        return ReadResult::Refused;
    }
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = Reason("read", errno);
            ::close(fd);
            bytes->clear();
            return ReadResult::Refused;
        }
        if (n == 0) break;
        bytes->append(buffer, n);
    }
    ::close(fd);
    return ReadResult::Read;
}

std::FILE* OpenForAppending(const QString& path) {
    const QByteArray native = EncodePath(path);
    const qsizetype cut = native.lastIndexOf('/');
    struct stat folder {};
    if (cut < 0 || ::stat(cut == 0 ? "/" : native.left(cut).constData(), &folder) != 0 ||
        folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return nullptr;
    const int fd = ::open(
        native.constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) ::close(fd);
    return file;
}

bool RemoveFile(const QString& path) { return ::unlink(EncodePath(path).constData()) == 0; }

bool FileOwnedByUser(const QString& path) {
    struct stat info {};
    return ::lstat(EncodePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool PathExists(const QString& path) {
    struct stat info {};
    return ::lstat(EncodePath(path).constData(), &info) == 0;
}

QFileDevice::Permissions FileMode(const QString& path) {
    struct stat info {};
    if (::lstat(EncodePath(path).constData(), &info) != 0) return {};
    return FromMode(info.st_mode);
}

bool ExchangeFiles(const QString& first, const QString& second) {
    return ::renameat2(AT_FDCWD, EncodePath(first).constData(), AT_FDCWD,
                       EncodePath(second).constData(), RENAME_EXCHANGE) == 0;
}

bool LinkFile(const QString& existing, const QString& new_name) {
    return ::link(EncodePath(existing).constData(), EncodePath(new_name).constData()) == 0;
}

bool ReplaceFile(const QString& from, const QString& to) {
    return ::renameat(AT_FDCWD, EncodePath(from).constData(), AT_FDCWD,
                      EncodePath(to).constData()) == 0;
}

}  // namespace platform
