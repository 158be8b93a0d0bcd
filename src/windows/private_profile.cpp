#include "windows/private_profile.h"

#include <QFile>
#include <QSaveFile>

// Bytes in, bytes out: the file is UTF-8 and is handled as such, so
// SimpleIni's wide-character converters are not wanted.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <string>

namespace {

// SimpleIni's character type is a byte holding UTF-8; names compare
// case-insensitively for ASCII letters, as the Windows functions do for the
// names this program uses. Multi-key mode keeps duplicate keys apart, so that
// a read finds the first of them.
struct Profile {
    CSimpleIniA ini{true, true, false};
    bool had_signature = false;

    Profile() {
        ini.SetSpaces(false);
        ini.SetQuotes(true);
        ini.SetAllowKeyOnly(true);
    }
};

enum class LoadResult { Loaded, Missing, Unreadable };

// Two lines the INI library misreads are completed before it reads them:
// - a section line without its closing bracket ("[位置" and a line end) names
//   the section up to the line end, as the Windows functions read it; the
//   library would look for the bracket on the following lines and take them
//   into the name ("[位置\nx=1\n]" as one section), so that every write added
//   a bracket and keys vanished;
// - a key without "=" has the empty value; the library would give it the
//   value of the key before it ("y=5\nx" read x as "5"), and it writes an
//   empty value that way itself.
QByteArray CompletedLines(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 16);
    qsizetype start = 0;
    while (start < bytes.size()) {
        // The library ends a line at a CR as well as at an LF.
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        const QByteArray line = bytes.mid(start, end - start);
        out += line;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && !trimmed.contains(']')) out += ']';
        const bool other = trimmed.isEmpty() || trimmed.startsWith('[') ||
                           trimmed.startsWith(';') || trimmed.startsWith('#');
        if (!other && !trimmed.contains('=')) out += '=';
        qsizetype next = end;
        if (next < bytes.size() && bytes[next] == '\r') ++next;
        if (next < bytes.size() && bytes[next] == '\n' && (next == end || bytes[end] == '\r')) ++next;
        out += bytes.mid(end, next - end);
        start = next;
    }
    return out;
}

LoadResult Load(const QString& path, Profile& profile) {
    QFile file(path);
    if (!file.exists()) return LoadResult::Missing;
    if (!file.open(QIODevice::ReadOnly)) return LoadResult::Unreadable;
    const QByteArray bytes = CompletedLines(file.readAll());
    if (file.error() != QFileDevice::NoError) return LoadResult::Unreadable;
    profile.had_signature = bytes.startsWith("\xEF\xBB\xBF");
    if (profile.ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) < 0)
        return LoadResult::Unreadable;
    return LoadResult::Loaded;
}

}  // namespace

QString ReadProfileString(const QString& path, const QString& section, const QString& key) {
    Profile profile;
    if (Load(path, profile) != LoadResult::Loaded) return QString();
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const char* value = profile.ini.GetValue(s.constData(), k.constData(), nullptr);
    // SimpleIni has taken the blanks around the value and its quotes off;
    // blanks inside the quotes stay, as with the Windows functions.
    return value ? QString::fromUtf8(value) : QString();
}

bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
    // Written as they are, such texts would start lines of their own choosing
    // ("x\n[其他]\nname" as a key sets another section's key).
    const auto breaks = [](const QString& text) {
        return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
    };
    const QString first_of_key = key.trimmed().left(1);
    if (breaks(section) || section.contains(u']') || breaks(key) || key.contains(u'=') ||
        first_of_key == u"[" || first_of_key == u";" || first_of_key == u"#" || breaks(value))
        return false;
    Profile profile;
    if (Load(path, profile) == LoadResult::Unreadable) return false;
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    // Replacing collapses duplicates of the key into one entry that keeps the
    // first one's place.
    if (profile.ini.SetValue(s.constData(), k.constData(), v.constData(), nullptr, true) < 0)
        return false;
    std::string text;
    if (profile.ini.Save(text, profile.had_signature) < 0) return false;

    QSaveFile file(path);
    // A folder the user may write files in but not create them in still
    // lets the existing file be rewritten in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size()))
        return false;
    return file.commit();
}
