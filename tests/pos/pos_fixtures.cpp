/*
 * Builds a temporary profile and POS folder and fills them with GBK files. The marker in the
 * profile holds the escaped path of the POS folder, so a reader gets from home() through the
 * marker to the log. A folder or file that cannot be made ends the process at once.
 */
#include "pos_fixtures.h"

#include <QDir>
#include <QFile>

#include "platform/codepage.h"

namespace pos_testing {

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

}  // namespace

QByteArray Gbk(const QString& text) { return platform::EncodeCodePage(text, "CP936"); }

QByteArray GbkLines(const QStringList& lines, const char* separator) {
    return Gbk(lines.join(QString::fromLatin1(separator)));
}

QString LogLine(const QString& code, const QString& name, const QString& action) {
    // The texts go in unescaped, so a test can pass a JSON escape such as \t as part of the code.
    return QStringLiteral(R"({"时间":"2024-05-06 09:30:00","门店":"朝阳店","动作":"%1",)"
                          R"("商品":"农夫山泉550ml","数量":1,"操作员代码":"%2","操作员姓名":"%3"})")
        .arg(action, code, name);
}

PosFolders::PosFolders() {
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("home")) ||
        !QDir(dir_.path()).mkpath(QStringLiteral("收银 POS:1/logs")))
        qFatal("cannot create the fixture folders");
}

QString PosFolders::home() const { return dir_.filePath(QStringLiteral("home")); }
QString PosFolders::pos_folder() const { return dir_.filePath(QStringLiteral("收银 POS:1")); }
QString PosFolders::marker_path() const { return home() + QStringLiteral("/hd.install"); }
QString PosFolders::log_path() const { return pos_folder() + QStringLiteral("/logs/oper.log"); }

void PosFolders::write_marker(const QByteArray& bytes) const { WriteFile(marker_path(), bytes); }

void PosFolders::write_marker_for_pos_folder() const {
    QString value = pos_folder();
    // The colon in the folder's name becomes "\:", so a reader that does not undo the escape looks
    // in a folder that does not exist.
    value.replace(QStringLiteral(":"), QStringLiteral("\\:"));
    write_marker(
        Gbk(QStringLiteral("#POS\r\nHD_HOME=") + value + QStringLiteral("\r\nHD_VER=3\r\n")));
}

void PosFolders::write_log(const QByteArray& bytes) const { WriteFile(log_path(), bytes); }

ScopedEnv::ScopedEnv(const char* name, const std::optional<QString>& value) : name_(name) {
    // Unset and empty are kept apart: for an unset variable old_ stays without a value, and the
    // destructor removes the variable again.
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value)
        qputenv(name, value->toUtf8());
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        qputenv(name_.constData(), *old_);
    else
        qunsetenv(name_.constData());
}

}  // namespace pos_testing
