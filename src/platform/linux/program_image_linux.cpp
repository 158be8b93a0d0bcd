#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_image.h"

// The stamp lives in an allocated section of its own, which strip keeps, so
// that the stamp of another copy can be read from its file without running it.
extern "C" {
// The section name and the prefix are repeated in kStampSection and kStampPrefix and have to
// change together with them. Changing them also makes the stamps of copies built earlier
// unreadable to this program.
__attribute__((section(".r27_build_stamp"), used)) const char r27_build_stamp[] =
    "r27-build-stamp:" R27_BUILD_STAMP;
}

namespace platform {

namespace {

constexpr char kStampSection[] = ".r27_build_stamp";
constexpr char kStampPrefix[] = "r27-build-stamp:";
constexpr int kStampDigits = 14;
// memfd_create's MFD_EXEC (Linux 6.3): asks for an executable memory file
// where vm.memfd_noexec would otherwise make it non-executable. Older kernels
// refuse the unknown flag with EINVAL and are asked again without it.
constexpr unsigned int kMemfdExec = 0x0010U;

// Accepts text of at least 30 bytes, the 16 of the prefix and 14 digits, and returns the digits
// alone. Whatever follows them, such as the terminating zero in the section, is ignored.
QString StampFromText(const char* text, size_t size) {
    const size_t prefix = sizeof kStampPrefix - 1;
    if (size < prefix + kStampDigits || std::memcmp(text, kStampPrefix, prefix) != 0) return {};
    for (int i = 0; i < kStampDigits; ++i) {
        const char c = text[prefix + i];
        if (c < '0' || c > '9') return {};
    }
    return QString::fromLatin1(text + prefix, kStampDigits);
}

// Succeeds only when all size bytes were read; short reads are continued. pread leaves the
// descriptor's own position alone, so calls may come in any order.
bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the wanted range did.
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// write may take only part of the data, so the rest is offered again until nothing is left.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads errno, so it has to be called before another system call can overwrite it;
// LoadFromMemoryFile builds its message before it closes the descriptor.
QString SystemError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

// Lets dlopen, which wants a path, open the very file behind a descriptor. It needs a mounted
// /proc.
QString FdPath(int fd) { return QStringLiteral("/proc/self/fd/%1").arg(fd); }

void* OpenAndResolve(const QString& path, const char* symbol, QString* error) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. The handle is not
    // handed out, so a module that was loaded stays for the life of the process.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void* address = ::dlsym(handle, symbol);
    if (!address) *error = QStringLiteral("symbol %1 not found").arg(QLatin1String(symbol));
    return address;
}

void* LoadFromMemoryFile(QByteArrayView image, const QString& name, const char* symbol,
                         QString* error) {
    const QByteArray native = name.toUtf8();
    int fd = ::memfd_create(native.constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
    if (fd < 0 && errno == EINVAL)
        fd = ::memfd_create(native.constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *error = SystemError("memfd_create");
        return nullptr;
    }
    // The whole image has to be written before the seals are set, because F_SEAL_WRITE refuses
    // every later write.
    if (!WriteAll(fd, image.data(), static_cast<size_t>(image.size()))) {
        *error = SystemError("write");
        ::close(fd);
        return nullptr;
    }
    // Sealed, so nothing can change the code once it is mapped.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    void* address = OpenAndResolve(FdPath(fd), symbol, error);
    ::close(fd);  // the mapping stays
    return address;
}

// Others may still read the file or folder; only writing by them rules it out.
// PrivateRuntimeFolder adds the stricter test for its folder.
bool PrivateToUser(const struct stat& info) {
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString PrivateRuntimeFolder(QString* error) {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The base directory specification's rule: a runtime folder that is not
    // the user's alone is not used.
    struct stat runtime {};
    if (base.isEmpty() || ::stat(EncodePath(base).constData(), &runtime) != 0 ||
        !S_ISDIR(runtime.st_mode) || !PrivateToUser(runtime) || (runtime.st_mode & 077) != 0)
        base = QStringLiteral("/run/user/%1").arg(::geteuid());
    const QByteArray folder = QFile::encodeName(base + QStringLiteral("/r27-desktop"));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *error = SystemError("mkdir");
        return {};
    }
    struct stat info {};
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || !PrivateToUser(info) ||
        (info.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is not a private folder").arg(QFile::decodeName(folder));
        return {};
    }
    return QFile::decodeName(folder);
}

/// An open descriptor of path when it is a private file holding exactly
/// image, else -1.
int OpenMatchingFile(const QByteArray& path, QByteArrayView image) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // The tests use the open descriptor, not the path, so they hold for the file that is loaded
    // later even if the name is replaced meanwhile. Equal sizes are needed before the contents are
    // compared.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && PrivateToUser(info) &&
        info.st_size == image.size()) {
        std::vector<char> bytes(static_cast<size_t>(image.size()));
        if (ReadAt(fd, bytes.data(), bytes.size(), 0) &&
            std::memcmp(bytes.data(), image.data(), bytes.size()) == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

void* LoadFromPrivateFile(QByteArrayView image, const QString& name, const char* symbol,
                          QString* error) {
    const QString folder = PrivateRuntimeFolder(error);
    if (folder.isEmpty()) return nullptr;
    // The first 16 hex digits keep different images under different names. They are no proof of
    // the contents, which OpenMatchingFile compares byte by byte.
    const QByteArray digest =
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().left(16);
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QLatin1Char('-') +
                                              QString::fromLatin1(digest) + QStringLiteral(".so"));
    int fd = OpenMatchingFile(path, image);
    if (fd < 0) {
        // Missing, or not what this program carries: written anew and
        // renamed into place, then checked again through the descriptor that
        // is loaded, so that the bytes checked are the bytes mapped.
        QByteArray temp = path + ".XXXXXX";
        // mkostemp fills in the X characters in place, so temp then holds the real name. The file
        // lies beside its target because rename cannot cross file systems.
        const int out = ::mkostemp(temp.data(), O_CLOEXEC);
        if (out < 0) {
            *error = SystemError("mkostemp");
            return nullptr;
        }
        // mkostemp creates the file with mode 0600; 0500 makes it executable and takes away the
        // owner's write permission.
        const bool written = WriteAll(out, image.data(), static_cast<size_t>(image.size())) &&
                             ::fchmod(out, 0500) == 0;
        ::close(out);
        if (!written || ::rename(temp.constData(), path.constData()) != 0) {
            *error = SystemError("write");
            ::unlink(temp.constData());
            return nullptr;
        }
        fd = OpenMatchingFile(path, image);
        if (fd < 0) {
            *error = QStringLiteral("%1 does not hold the module").arg(QFile::decodeName(path));
            return nullptr;
        }
    }
    void* address = OpenAndResolve(FdPath(fd), symbol, error);
    ::close(fd);
    return address;
}

}  // namespace

QString BuildStamp() { return StampFromText(r27_build_stamp, sizeof r27_build_stamp - 1); }

QString ProgramFileBuildStamp(const QString& path) {
    const int fd = ::open(EncodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QString stamp;
    Elf64_Ehdr header{};
    if (ReadAt(fd, &header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr) &&
        header.e_shnum > 0 && header.e_shnum < 4096 && header.e_shstrndx < header.e_shnum) {
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        Elf64_Shdr names{};
        if (ReadAt(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr),
                   static_cast<off_t>(header.e_shoff)) &&
            (names = sections[header.e_shstrndx]).sh_size < (1u << 20)) {
            std::vector<char> table(names.sh_size + 1, '\0');
            if (ReadAt(fd, table.data(), names.sh_size, static_cast<off_t>(names.sh_offset))) {
                for (const Elf64_Shdr& section : sections) {
                    if (section.sh_name >= names.sh_size ||
                        std::strcmp(&table[section.sh_name], kStampSection) != 0)
                        continue;
                    std::vector<char> text(64, '\0');
                    const size_t size =
                        section.sh_size < text.size() ? section.sh_size : text.size();
                    if (ReadAt(fd, text.data(), size, static_cast<off_t>(section.sh_offset)))
                        stamp = StampFromText(text.data(), size);
                    break;
                }
            }
        }
    }
    ::close(fd);
    return stamp;
}

bool FolderWritable(const QString& folder) {
    return !folder.isEmpty() && ::access(EncodePath(folder).constData(), W_OK | X_OK) == 0;
}

bool PackagedProgramFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    return clean == QStringLiteral("/usr") || clean.startsWith(QStringLiteral("/usr/")) ||
           !FolderWritable(folder);
}

bool FolderPrivateToUser(const QString& folder) {
    struct stat info {};
    return !folder.isEmpty() && ::stat(EncodePath(folder).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == 0) &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool FilePrivateToUser(const QString& path) {
    struct stat info {};
    return ::lstat(EncodePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           PrivateToUser(info);
}

bool RunnableByEveryone(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) return false;
    struct stat info {};
    if (::stat(EncodePath(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXOTH) == 0)
        return false;
    for (QString folder = QDir::cleanPath(path); folder != QStringLiteral("/");) {
        folder = folder.left(std::max<qsizetype>(folder.lastIndexOf(QLatin1Char('/')), 1));
        if (::stat(EncodePath(folder).constData(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

QString UserProgramFolder() {
    // An unset variable gives an empty string, which fails the test for a leading slash just as a
    // relative value does.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory specification ignores relative values.
    if (!data.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(QLatin1Char('/'))) return {};
        data = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data + QStringLiteral("/r27-desktop/program"));
}

bool InstallProgramFile(const QString& source, const QString& target) {
    const qsizetype cut = target.lastIndexOf(QLatin1Char('/'));
    if (cut <= 0 || !QDir().mkpath(target.left(cut))) return false;
    const int in = ::open(EncodePath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    NewFile out(target, kProgramMode);
    bool ok = out.open();
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = out.write(QByteArrayView(buffer.data(), n));
    }
    ::close(in);
    return ok && out.commit();
}

void ExecProgram(const QString& path, char** argv) {
    const QByteArray native = EncodePath(path);
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(native.constData()));
    for (char** a = argv && *argv ? argv + 1 : argv; a && *a; ++a) arguments.push_back(*a);
    arguments.push_back(nullptr);
    ::execv(native.constData(), arguments.data());
}

void* LoadModuleFromImage(QByteArrayView image, const QString& name, const char* symbol,
                          QString* error) {
    QString memory_error;
    // Each way has its own message, so the caller learns why both failed. On success error stays
    // untouched.
    QString file_error;
    if (image.isEmpty()) {
        *error = QStringLiteral("the program carries no module");
        return nullptr;
    }
    if (void* address = LoadFromMemoryFile(image, name, symbol, &memory_error)) return address;
    if (void* address = LoadFromPrivateFile(image, name, symbol, &file_error)) return address;
    *error = memory_error + QStringLiteral("; ") + file_error;
    return nullptr;
}

}  // namespace platform
