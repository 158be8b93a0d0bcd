#pragma once
// File operations the Qt classes do not offer: the one way the program writes
// a file, reading without following links or blocking on a pipe, exchanging,
// linking and replacing names in one step.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileDevice>
#include <QString>
#include <cstdio>

namespace platform {

/// Modes of the files the program writes: a program or script (0755), a
/// text others may read (0644).
inline constexpr QFileDevice::Permissions kProgramMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
inline constexpr QFileDevice::Permissions kTextMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;

/// A file written anew. Open creates a file of its own beside path under a
/// temporary name (never an existing file, never through a link); Commit
/// makes it durable and renames it over path in one step. Until then, and
/// whenever a step fails, path is as it was; a file never committed is
/// removed. In a folder others may write, an existing path owned by another
/// user is not replaced.
class NewFile {
public:
    NewFile(QString path, QFileDevice::Permissions mode);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool open();
    /// Every byte written, or false (full disk, I/O error).
    bool write(QByteArrayView bytes);
    /// Writes to disk, closes and renames over path. With keep_open the file
    /// stays open until this object goes, for reading it again by descriptor.
    bool commit(bool keep_open = false);
    /// The open descriptor of the file committed with keep_open, else -1.
    int descriptor() const { return committed_ ? fd_ : -1; }
    /// What failed, for the log ("write: No space left on device").
    QString error() const { return error_; }

private:
    bool fail(const char* step);
    void discard();

    QString path_;
    QFileDevice::Permissions mode_;
    QByteArray temp_;
    int fd_ = -1;
    qint64 written_ = 0;
    qint64 flushed_ = 0;
    bool committed_ = false;
    QString error_;
};

/// Writes bytes as the whole new content of path (see NewFile). False, with
/// path unchanged and the reason in *error, on any failure.
bool WriteNewFile(const QString& path, QByteArrayView bytes, QFileDevice::Permissions mode,
                  QString* error = nullptr);

/// Removes what the program's interrupted writes left in folder: files of
/// NewFile's temporary naming, owned by this user. Returns how many.
int RemoveLeftoverNewFiles(const QString& folder);

enum class ReadResult { Read, Missing, Refused };
/// Reads the whole regular file at path into *bytes. Missing when nothing is
/// there; Refused (with the reason in *error) for a link, a pipe, a device, a
/// folder, or a read that fails. Never blocks on a pipe.
ReadResult ReadRegularFile(const QString& path, QByteArray* bytes, QString* error = nullptr);
/// Opens the regular file at path for reading into file (which owns it from
/// then on), refusing what ReadRegularFile refuses. False when not opened.
bool OpenRegularFile(const QString& path, QFile& file);

/// Opens the regular file at path for appending (created 0600 when missing),
/// close on exec; nullptr for a link, a pipe, a device, a file of another
/// user, or a file in a folder others may write.
std::FILE* OpenForAppending(const QString& path);

/// Removes the file (not a folder) at path; false when there was none or it
/// could not be removed.
bool RemoveFile(const QString& path);
/// True when path is a file (not a link) owned by the current user.
bool FileOwnedByUser(const QString& path);
/// True when something (a file, a link, anything) has the name path.
bool PathExists(const QString& path);
/// The permissions of the file at path, without following a link; empty
/// when there is none.
QFileDevice::Permissions FileMode(const QString& path);

/// Swaps the names of two files in one step: neither name is ever missing.
/// False, with both files unchanged, when the file system cannot do that.
bool ExchangeFiles(const QString& first, const QString& second);
/// Gives an existing file a second name (a hard link); false when the name
/// is taken or the file system has no links.
bool LinkFile(const QString& existing, const QString& new_name);
/// Renames a file, replacing whatever has the new name in one step.
bool ReplaceFile(const QString& from, const QString& to);

}  // namespace platform
