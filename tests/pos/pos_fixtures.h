#pragma once
// Fixtures of the POS application's files: "hd.install" in a temporary
// profile folder and "logs/oper.log" in a temporary POS folder, written in the
// till's code page (CP936), as the POS application writes them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <ostream>

/// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace pos_testing {

/// The text in CP936 (GBK) bytes.
QByteArray Gbk(const QString& text);

/// The lines joined by the separator, in GBK.
QByteArray GbkLines(const QStringList& lines, const char* separator = "\n");

/// One line of the operation log as the POS application writes it.
QString LogLine(const QString& code, const QString& name = QStringLiteral("张三"),
                const QString& action = QStringLiteral("商品扫描"));

/// A temporary profile folder and a POS folder, "收银 POS:1" (a blank, a
/// colon the marker escapes, and CJK letters), with its "logs" folder.
class PosFolders {
public:
    PosFolders();
    QString home() const;
    QString pos_folder() const;
    QString marker_path() const;
    QString log_path() const;
    /// "hd.install" with these bytes.
    void write_marker(const QByteArray& bytes) const;
    /// "hd.install" naming the POS folder as the POS application writes it:
    /// "HD_HOME=" with the colon escaped, a CR LF after it, in GBK.
    void write_marker_for_pos_folder() const;
    void write_log(const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
};

/// Sets (or with no value, removes) an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QString>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

}  // namespace pos_testing
