// The program's own file: the build stamp read from a program file, and a
// module loaded from its bytes in memory, or, where the system refuses
// executable memory files, from a checked private file.

#include "platform/program_image.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <functional>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString OwnPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

/// Runs body in a child process; its exit code (body's result), or -1.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Makes memfd_create fail with EPERM in this process, as a system that
/// refuses executable memory files does.
bool RefuseMemoryFiles() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_memfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

/// Loads image as the test module and calls it: 42 when it worked, 1 when
/// it was not loaded, 2 when the memory map does not show where it came from.
int LoadAndCall(const QByteArray& image, const QByteArray& expected_in_maps) {
    QString error;
    void* address = platform::LoadModuleFromImage(image, QStringLiteral("r27-test-module"),
                                                  "r27_test_module_answer", &error);
    if (!address) return 1;
    if (!ReadAll(QStringLiteral("/proc/self/maps")).contains(expected_in_maps)) return 2;
    return reinterpret_cast<int (*)()>(address)();
}

class ModuleImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        ASSERT_FALSE(image_.isEmpty());
    }
    QStringList private_files() const {
        return QDir(runtime_.path() + QStringLiteral("/r27-desktop")).entryList(QDir::Files);
    }
    QString private_file() const {
        const QStringList files = private_files();
        return files.size() == 1 ? runtime_.path() + QStringLiteral("/r27-desktop/") + files.front()
                                 : QString();
    }

    QTemporaryDir runtime_;
    const QByteArray image_ = ReadAll(QStringLiteral(R27_TEST_MODULE));
};

TEST_F(ModuleImage, LoadsFromMemoryWithoutWritingAFile) {
    EXPECT_EQ(InChild([&] { return LoadAndCall(image_, "/memfd:r27-test-module"); }), 42);
    EXPECT_TRUE(private_files().isEmpty());
}

TEST_F(ModuleImage, RefusedMemoryFilesFallBackToACheckedPrivateFile) {
    EXPECT_EQ(InChild([&] {
                  if (!RefuseMemoryFiles()) return 3;
                  return LoadAndCall(image_,
                                     runtime_.path().toUtf8() + "/r27-desktop/r27-test-module-");
              }),
              42);
    const QString file = private_file();
    ASSERT_FALSE(file.isEmpty()) << private_files().join(u' ').toStdString();
    EXPECT_EQ(ReadAll(file), image_);
    EXPECT_EQ(QFileInfo(runtime_.path() + QStringLiteral("/r27-desktop")).permissions() &
                  (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
              0);

    // A file of that name that does not hold the carried bytes (changed by
    // someone, or cut short) is replaced, never loaded.
    const QByteArray tampered = image_.left(image_.size() / 2);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(tampered);
    }
    EXPECT_EQ(InChild([&] {
                  if (!RefuseMemoryFiles()) return 3;
                  return LoadAndCall(image_, "/r27-desktop/r27-test-module-");
              }),
              42);
    EXPECT_EQ(ReadAll(file), image_);
    EXPECT_EQ(private_files().size(), 1);
}

TEST_F(ModuleImage, BytesThatAreNoModuleAreRefusedWithAReason) {
    for (const QByteArray& image : {QByteArray(), QByteArray(4096, 'x'), image_.left(200)}) {
        EXPECT_EQ(InChild([&] {
                      QString error;
                      void* address =
                          platform::LoadModuleFromImage(image, QStringLiteral("r27-test-module"),
                                                        "r27_test_module_answer", &error);
                      return address == nullptr && !error.isEmpty() ? 0 : 1;
                  }),
                  0)
            << image.size() << " bytes";
    }
}

TEST(BuildStamp, IsReadFromTheProgramFileWithoutRunningIt) {
    const QString stamp = platform::BuildStamp();
    ASSERT_EQ(stamp.size(), 14);
    EXPECT_EQ(platform::ProgramFileBuildStamp(OwnPath()), stamp);

    QTemporaryDir dir;
    const QByteArray own = ReadAll(OwnPath());
    // A copy whose stamp says an older build: the same file with other digits.
    QByteArray older = own;
    const QByteArray marker = "r27-build-stamp:" + stamp.toLatin1();
    ASSERT_EQ(older.count(marker), 1);
    older.replace(marker, "r27-build-stamp:19990101000000");
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"older copy", older, QStringLiteral("19990101000000")},
        {"text file", QByteArray("r27-build-stamp:20261220094800\n"), QString()},
        {"module without a stamp", ReadAll(QStringLiteral(R27_TEST_MODULE)), QString()},
        {"cut short", own.left(own.size() / 2), QString()},
        {"empty", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(platform::ProgramFileBuildStamp(path), c.expected) << c.name;
    }
    EXPECT_EQ(platform::ProgramFileBuildStamp(dir.filePath(QStringLiteral("missing"))), QString());
}

TEST(InstallProgramFile, ReplacesTheTargetWholeAndExecutable) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a/b/r27-desktop"));
    ASSERT_TRUE(platform::InstallProgramFile(OwnPath(), target));
    EXPECT_EQ(ReadAll(target), ReadAll(OwnPath()));
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files),
              QStringList{QStringLiteral("r27-desktop")});
    // A missing source leaves the target as it was and no temporary behind.
    EXPECT_FALSE(platform::InstallProgramFile(dir.filePath(QStringLiteral("none")), target));
    EXPECT_EQ(ReadAll(target), ReadAll(OwnPath()));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files).size(), 1);
}

}  // namespace
