// libFuzzer target: "Mconfig.ini" read and written through the settings file
// access. The input is the file's bytes, then a section, a key and a value,
// each after a zero byte ("[位置]\nx=1\0位置\0y\0-7").
//
// Besides crashes, the target stops on a broken promise of the write: every
// other key of the file keeps its value, the written key reads back as
// written, a second equal write changes no byte, and a refused write leaves
// the file as it was. Names are held to what a settings file can carry (no
// line break, "=", brackets or comment sign, no blanks around them) and
// values to one line without blanks or quotes (either kind) around them;
// other inputs are only checked not to crash and not to change the other
// keys.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "windows/private_profile.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "profile_fuzz: %s\n", what);
    std::abort();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("fixture not written");
    file.write(bytes);
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

bool PlainName(const QString& name) {
    if (name.isEmpty() || IsBlank(name.front()) || IsBlank(name.back())) return false;
    for (const QChar c : name) {
        if (c == u'\r' || c == u'\n' || c == u'=' || c == u'[' || c == u']' || c == u';' ||
            c == u'#' || c == u'\0' || c.isSurrogate())
            return false;
    }
    return true;
}

bool PlainValue(const QString& value) {
    if (!value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back()))) return false;
    // A value in a pair of quotes (either kind) reads back without them.
    for (const QChar quote : {u'"', u'\''})
        if (value.startsWith(quote) || value.endsWith(quote)) return false;
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == u'\0' || c.isSurrogate()) return false;
    }
    return true;
}

// Names compare as the file access compares them: without regard to case.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Every (section, key) of the file, read line by line as the Windows
// functions read it ("[name]" starts a section, "key=value" is a key), each
// with the value the settings file access reads for it; names that are not
// UTF-8 cannot be asked for by name and are left out.
std::vector<std::pair<std::pair<QString, QString>, QString>> Entries(const QString& path) {
    std::vector<std::pair<std::pair<QString, QString>, QString>> entries;
    QByteArray bytes = ReadBytes(path);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QByteArray section;
    bool in_section = false;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray t = line.trimmed();
        if (t.startsWith('[') && t.contains(']')) {
            section = t.mid(1, t.indexOf(']') - 1).trimmed();
            in_section = true;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!in_section || eq < 0 || t.startsWith(';')) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString s = QString::fromUtf8(section);
        const QString k = QString::fromUtf8(key);
        if (s.toUtf8() != section || k.toUtf8() != key) continue;
        entries.push_back({{s, k}, ReadProfileString(path, s, k)});
    }
    return entries;
}

// A section line with an empty name ("[]"): the library merges that section
// with the lines before the first section and writes it as blank lines
// there, so such a file is only checked not to crash.
bool HasEmptySectionName(const QByteArray& bytes) {
    QByteArray lines = bytes;
    lines.replace('\r', '\n');  // the library ends lines at either
    for (const QByteArray& line : lines.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith('[')) continue;
        const qsizetype close = trimmed.indexOf(']');
        if (trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed().isEmpty()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mconfig.ini"));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> parts = input.split('\0');
    while (parts.size() < 4) parts.push_back(QByteArray());
    const QString section = QString::fromUtf8(parts[1]);
    const QString key = QString::fromUtf8(parts[2]);
    const QString value = QString::fromUtf8(parts[3]);

    // The program names its section and keys; an empty name is no name to
    // write under (left to the tests of the file access).
    if (section.trimmed().isEmpty() || key.trimmed().isEmpty()) return 0;
    QFile::remove(path);
    if (!parts[0].isEmpty()) WriteBytes(path, parts[0]);
    const QByteArray before = ReadBytes(path);
    const auto entries = Entries(path);

    if (!WriteProfileString(path, section, key, value)) {
        if (ReadBytes(path) != before) Fail("a refused write changed the file");
        return 0;
    }
    if (HasEmptySectionName(before)) return 0;
    for (const auto& [name, old_value] : entries) {
        if (SameName(name.first, section) && SameName(name.second, key)) continue;
        if (ReadProfileString(path, name.first, name.second) != old_value)
            Fail("another key changed its value");
    }
    if (!PlainName(section) || !PlainName(key) || !PlainValue(value)) return 0;
    if (ReadProfileString(path, section, key) != value) Fail("the key does not read back");
    const QByteArray written = ReadBytes(path);
    if (!WriteProfileString(path, section, key, value)) Fail("a second equal write failed");
    if (ReadBytes(path) != written) Fail("a second equal write changed the file");
    return 0;
}
