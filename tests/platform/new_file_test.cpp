/*
 * Tests that a file written at a path is either wholly replaced or left as it was, whatever
 * already sits under that name. The writers are run through one table, so planted entries and a
 * full disk are tried on each of them; a separate probe program is killed under strace at chosen
 * system calls. Results are read back with small helpers that work on the names' raw bytes, so a
 * leftover temporary file shows up as an extra entry. A last test takes paths that are not UTF-8
 * from decoding through to reading back.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_image.h"
#include "platform/shell.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// The result must outlive any pointer taken from it: as a temporary, Native(x).constData() is good
// only until the end of the full expression, which is enough for a single system call.
QByteArray Native(const QString& path) { return platform::EncodePath(path); }

// An unopenable file and an empty one both give an empty result, so callers compare with non-empty
// text. Links are followed: on a link this reads what it points at.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes in place, through a link if there is one, and keeps an existing file's owner and mode. A
// failed ASSERT here ends only this helper; the calling test goes on.
void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Names in folder that are neither "." nor "..", by their bytes.
QList<QByteArray> Entries(const QString& folder) {
    // Also stays empty when the folder cannot be opened.
    QList<QByteArray> names;
    DIR* dir = ::opendir(Native(folder).constData());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..") names << name;
    }
    ::closedir(dir);
    // readdir gives no fixed order, and callers compare whole lists, so both sides need the same
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

// Each way the program writes a file, writing new at path.
struct Writer {
    const char* name;
    // Returns whether the file was written; the tests compare this with what the case should give.
    std::function<bool(const QString& path)> write;
};

// The per-user copy reads source_program when it is called, so the caller must have created that
// file first. The lambda holds its own copy of the path because it outlives this call.
QList<Writer> Writers(const QString& source_program) {
    return {
        {"plain file (loading page, settings, scripts)",
         [](const QString& path) {
             return platform::WriteNewFile(path, "new", platform::kTextMode);
         }},
        {"desktop shortcut",
         [](const QString& path) {
             return platform::CreateShortcut(path, u"/opt/r27/r27-desktop"_s);
         }},
        {"per-user copy",
         [source_program](const QString& path) {
             return platform::InstallProgramFile(source_program, path);
         }},
    };
}

// OtherUsersFile is the only regular file among these, hence the only one whose contents the test
// reads back.
enum class Planted { LinkToTheClerksFile, Fifo, OtherUsersFile, Folder };

const char* PlantedName(Planted kind) {
    switch (kind) {
    case Planted::LinkToTheClerksFile:
        return "link to a file of the clerk's";
    case Planted::Fifo:
        return "FIFO";
    case Planted::OtherUsersFile:
        return "another user's file";
    case Planted::Folder:
        return "folder";
    }
    return "?";
}

// What another user puts under the name the program is about to write.
void Plant(Planted kind, const QString& path, const QString& clerks_file) {
    const QByteArray p = Native(path);
    switch (kind) {
    case Planted::LinkToTheClerksFile:
        ASSERT_EQ(::symlink(Native(clerks_file).constData(), p.constData()), 0);
        break;
    case Planted::Fifo:
        ASSERT_EQ(::mkfifo(p.constData(), 0666), 0);
        break;
    case Planted::OtherUsersFile:
        Put(path, "planted");
        break;
    case Planted::Folder:
        ASSERT_EQ(::mkdir(p.constData(), 0777), 0);
        break;
    }
    // lchown changes the link itself; chown would follow it and hand the clerk's file to the other
    // user.
    ASSERT_EQ(::lchown(p.constData(), kOtherUser, kOtherUser), 0);
}

// Tries 3 folders x 3 writers x 4 planted kinds, 36 cases. In 9 of them, the private folder with
// anything but a folder planted, the entry is replaced; in the other 27 it must stay. The test
// runs as root, whom permission bits and the sticky bit do not stop from replacing an entry, so
// they cannot account for the refusals.
TEST(NewFile, WhatAnotherUserPlantedIsLeftAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's files needs root";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString clerks_file = base.path() + u"/clerk's notes"_s;
    Put(clerks_file, "the clerk's own");
    const QString source = base.path() + u"/program"_s;
    Put(source, "a program");
    // A folder all may write (sticky, as /tmp; and not), and the per-user
    // copy's own folder.
    const QList<std::pair<const char*, mode_t>> folders = {
        {"shared sticky folder", 01777}, {"shared folder", 0777}, {"per-user copy's folder", 0700}};
    for (const auto& [folder_name, mode] : folders) {
        const QString folder = base.path() + u"/"_s + QString::fromLatin1(folder_name);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Set separately because the mode given by mkpath is cut by the umask; chmod applies
        // exactly these bits, the sticky one included.
        ASSERT_EQ(::chmod(Native(folder).constData(), mode), 0);
        for (const Writer& writer : Writers(source)) {
            for (const Planted kind : {Planted::LinkToTheClerksFile, Planted::Fifo,
                                       Planted::OtherUsersFile, Planted::Folder}) {
                SCOPED_TRACE(std::string(folder_name) + ", " + writer.name + ", " +
                             PlantedName(kind));
                const QString target = folder + u"/离线.html"_s;
                Plant(kind, target, clerks_file);
                struct stat before {};
                ASSERT_EQ(::lstat(Native(target).constData(), &before), 0);
                // Taken after planting, so the list already holds the target. A write that
                // replaces it or refuses must leave the same names.
                const QList<QByteArray> entries = Entries(folder);

                // In the user's own folder what was planted (but a folder)
                // is replaced by the program's file; in a shared one it stays.
                const bool replaced = mode == 0700 && kind != Planted::Folder;
                EXPECT_EQ(writer.write(target), replaced);

                struct stat after {};
                ASSERT_EQ(::lstat(Native(target).constData(), &after), 0);
                EXPECT_EQ(Entries(folder), entries) << "a temporary file stayed";
                // Holds in both outcomes: even where the link is replaced, nothing may be written
                // through it.
                EXPECT_EQ(Contents(clerks_file), "the clerk's own");
                if (replaced) {
                    EXPECT_TRUE(S_ISREG(after.st_mode));
                    // The planted entry belonged to kOtherUser, so our own id here shows a new
                    // file took its place, not new bytes in the old one.
                    EXPECT_EQ(after.st_uid, ::geteuid());
                    ::unlink(Native(target).constData());
                    continue;
                }
                // Same inode, mode and owner together mean the entry itself is still there, not a
                // lookalike made again under its name.
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_uid, kOtherUser);
                // Not done for the other kinds: opening a FIFO for reading would block with no
                // writer.
                if (kind == Planted::OtherUsersFile) {
                    EXPECT_EQ(Contents(target), "planted");
                }
                QByteArray read;
                if (kind != Planted::OtherUsersFile) {
                    // Nothing to read either: never followed, never waited on.
                    EXPECT_EQ(platform::ReadRegularFile(target, &read),
                              platform::ReadResult::Refused);
                }
                // The name must be free again before the next Plant, since symlink, mkfifo and
                // mkdir fail on an existing one. unlink does not remove a folder, hence rmdir.
                if (kind == Planted::Folder)
                    ::rmdir(Native(target).constData());
                else
                    ::unlink(Native(target).constData());
            }
        }
    }
}

TEST(NewFile, ReplacesTheUsersOwnFileAndLinkWhole) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString target = base.path() + u"/Mconfig.ini"_s;
    Put(target, "[位置]\nx=1\n");
    ASSERT_TRUE(platform::WriteNewFile(target, "[位置]\nx=2\n", platform::kTextMode));
    EXPECT_EQ(Contents(target), "[位置]\nx=2\n");
    // The mask is hexadecimal because Qt's permission flags use one hex digit per class. 0x777
    // keeps user, group and other and drops the separate owner digit that permissions() also
    // reports.
    EXPECT_EQ(QFile::permissions(target) & 0x777, platform::kTextMode & 0x777);
    // The user's own link is replaced by the file; what it pointed at stays.
    const QString other = base.path() + u"/elsewhere"_s;
    Put(other, "kept");
    // QFile::link does not overwrite, so the name has to be freed first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::link(other, target));
    ASSERT_TRUE(platform::WriteNewFile(target, "new", platform::kProgramMode));
    // Checked apart from the contents, since Contents follows links and would read "new" through
    // one as well.
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(Contents(other), "kept");
    EXPECT_EQ(QFile::permissions(target) & 0x777, platform::kProgramMode & 0x777);
    // In byte order capital M comes before small e, so this is the sorted order.
    EXPECT_EQ(Entries(base.path()), (QList<QByteArray>{"Mconfig.ini", "elsewhere"}));
}

// A small file system of its own, filled up.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base_.isValid());
        folder_ = base_.path() + u"/full"_s;
        ASSERT_TRUE(QDir().mkpath(folder_));
        // tmpfs would otherwise default to a mode all may write. With 0700 the folder is a private
        // one, where replacing is allowed, so a failed write points to the lack of space.
        if (::mount("tmpfs", Native(folder_).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            GTEST_SKIP() << "a small file system cannot be mounted here (needs root): "
                         << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, hence the flag. The unmount must come before
        // base_ is destroyed, as that removes the folder used as mount point.
        if (mounted_) ::umount2(Native(folder_).constData(), MNT_DETACH);
    }
    // Writes 4096-byte blocks until one fails. 256k holds 64 of them at most, and fewer here, as
    // the old file already takes up room.
    void Fill() {
        const int fd =
            ::open(Native(folder_ + u"/filler"_s).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        ::close(fd);
    }

    QTemporaryDir base_;
    QString folder_;
    bool mounted_ = false;
};

TEST_F(FullDisk, EveryWriteFailsAndLeavesTheOldFileWhole) {
    QTemporaryDir outside;
    const QString source = outside.path() + u"/program"_s;
    // Kept outside the small disk so that it takes none of its space and stays readable while that
    // is full.
    Put(source, QByteArray(64 * 1024, 'p'));
    const QByteArray old_bytes = "the old file, whole";
    for (const Writer& writer : Writers(source)) {
        SCOPED_TRACE(writer.name);
        const QString target = folder_ + u"/Restart.sh"_s;
        Put(target, old_bytes);
        Fill();
        const QList<QByteArray> entries = Entries(folder_);
        EXPECT_FALSE(writer.write(target));
        EXPECT_EQ(Contents(target), old_bytes);
        EXPECT_EQ(Entries(folder_), entries) << "a temporary file stayed";
        // Frees the space again; otherwise the next writer's Put could not store the old bytes.
        QFile::remove(folder_ + u"/filler"_s);
    }
}

TEST(NewFile, KilledAtAnyStepLeavesTheOldFileOrTheNew) {
    const QString strace = QStandardPaths::findExecutable(u"strace"_s);
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh)";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString target = base.path() + u"/离线.html"_s;
    QProcess dry_run;
    // Having strace installed is not enough, as tracing may be forbidden, for instance in a
    // container. Tracing a trivial command first turns that into a skip.
    dry_run.start(strace, {u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"true"_s});
    if (!dry_run.waitForFinished(10000) || dry_run.exitCode() != 0)
        GTEST_SKIP() << "strace cannot trace here: " << dry_run.readAllStandardError().constData();
    // Each step of the write (the close that follows fsync changes nothing
    // on disk), and the first call after it.
    const QList<std::pair<QString, QByteArray>> steps = {{u"fchmod"_s, "old"},
                                                         {u"write"_s, "old"},
                                                         {u"fsync"_s, "old"},
                                                         {u"rename"_s, "old"},
                                                         {u"exit_group"_s, "new page"}};
    // The signal strikes as the call is entered, before it takes effect, so a kill at rename still
    // expects "old". A step the probe never made would let it finish and leave "new page", so the
    // "old" rows also prove that those calls happen.
    for (const auto& [call, expected] : steps) {
        SCOPED_TRACE(call.toStdString());
        Put(target, "old");
        QProcess probe;
        probe.start(strace, {u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + call,
                             u"-e"_s, u"inject="_s + call + u":signal=KILL"_s,
                             QStringLiteral(R27_NEW_FILE_PROBE), target, u"new page"_s});
        // Only that it ended is checked, not how: being killed is the expected end.
        ASSERT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(Contents(target), expected);
        // The next start takes the half-written file away.
        platform::RemoveLeftoverNewFiles(base.path());
        EXPECT_EQ(Entries(base.path()), QList<QByteArray>{Native(u"离线.html"_s)});
    }
}

// Foreign means not valid UTF-8. Such bytes must come back unchanged from DecodePath and
// EncodePath, while valid text, even a character needing two UTF-16 units, must not be flagged.
TEST(Paths, ForeignBytesSurviveAndAreWrittenIn) {
    // "体彩" in GBK, unpacked from an archive made on Windows.
    const QByteArray gbk = "\xcc\xe5\xb2\xca";
    const QList<std::pair<QByteArray, bool>> cases = {
        {"/opt/体彩 r27/x", false},
        {"/tmp/" + gbk + "/r27", true},
        {"\xff\xfe/\xed\xa0\x80", true},  // no UTF-8 byte; a surrogate's encoding
        {"/a/\xe4\xbd", true},            // a character cut short
        {"/a/\xf0\x9f\x8e\xab", false}};  // a character outside the BMP
    for (const auto& [bytes, foreign] : cases) {
        const QString path = platform::DecodePath(bytes);
        EXPECT_EQ(platform::EncodePath(path), bytes) << bytes.toHex().constData();
        EXPECT_EQ(platform::HasForeignBytes(path), foreign) << bytes.toHex().constData();
    }

    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray folder = Native(base.path()) + '/' + gbk;
    // Made with the system call on raw bytes, so the folder's name does not depend on the
    // conversion under test.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QString page = platform::DecodePath(folder + "/离线.html");
    ASSERT_TRUE(platform::WriteNewFile(page, "<html>", platform::kTextMode));
    QByteArray read;
    ASSERT_EQ(platform::ReadRegularFile(page, &read), platform::ReadResult::Read);
    EXPECT_EQ(read, "<html>");
    EXPECT_EQ(Entries(platform::DecodePath(folder)), QList<QByteArray>{"离线.html"});
    // The address names the bytes on disk.
    const QUrl address(platform::LocalFileAddress(page));
    EXPECT_TRUE(address.isLocalFile());
    // The path is taken still percent-encoded, which is plain ASCII, and unescaped into bytes.
    // Decoding it to a QString first could lose bytes that are not UTF-8.
    EXPECT_EQ(QByteArray::fromPercentEncoding(address.path(QUrl::FullyEncoded).toLatin1()),
              folder + "/离线.html");
    // A desktop entry is UTF-8: a program in such a folder gets none.
    const QString shortcut = base.path() + u"/体彩.desktop"_s;
    // The shortcut's own name is valid UTF-8; it is the program's path inside the GBK folder that
    // must cause the refusal, and no file may be left behind.
    EXPECT_FALSE(platform::CreateShortcut(shortcut, platform::DecodePath(folder + "/r27-desktop")));
    EXPECT_FALSE(QFile::exists(shortcut));
    // Qt cannot name the folder to remove it.
    ::unlink((folder + "/离线.html").constData());
    ::rmdir(folder.constData());
}

}  // namespace
