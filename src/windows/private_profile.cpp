#include "windows/private_profile.h"

#include <QByteArrayList>
#include <optional>
#include <utility>

#include "platform/codepage.h"
#include "platform/files.h"
#include "windows/log.h"

// The file is read line by line as the private-profile functions read it, and
// a write replaces the one line of its key (or adds one), leaving every other
// byte of the file as it was: a hand-written comment, an odd line or a second
// section of the same name survive any number of saves unchanged.
//
// Lines, after the blanks around them are taken off:
//   "[位置]"        a section header; "[ 位置 ] trailing" too (name "位置")
//   "[位置"         no "]": no header, and no key either (no "=")
//   "x=12"          key "x" of the section above, value "12"
//   " X = 12 "      key "X", value "12" (names without regard to case)
//   "y"             no "=": no key; it never reads as any key's value
//   "; x=1"         key "; x": a comment in effect, as no caller asks for it
// Lines before the first header belong to no section and are never read.

namespace {

constexpr char kSignature[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

QByteArray Trimmed(QByteArray text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// Names and values are decoded keeping a leading U+FEFF (Qt's own decoder
// drops it): a section written as "[\uFEFF位置]" is found again by that name,
// instead of being added once more at every save.
bool SameName(const QByteArray& a, const QString& b) {
    return platform::DecodeUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

/// One line of the file without its line end; the line end is kept apart so
/// that a rewrite gives every untouched line back byte for byte.
struct Line {
    QByteArray text;
    QByteArray end;  // "\n", "\r\n" or empty for a last line without one
};

struct Profile {
    bool signature = false;
    QList<Line> lines;
    QByteArray line_end = "\n";  // for lines that are added
};

/// The section name of a header line; nullopt when the line is no header.
std::optional<QByteArray> HeaderName(const QByteArray& line) {
    const QByteArray t = Trimmed(line);
    if (!t.startsWith('[')) return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0) return std::nullopt;
    return Trimmed(t.mid(1, close - 1));
}

/// The name and value of a key line; nullopt when the line has no "=".
std::optional<std::pair<QByteArray, QByteArray>> KeyAndValue(const QByteArray& line) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return std::nullopt;
    return std::make_pair(Trimmed(line.left(eq)), Trimmed(line.mid(eq + 1)));
}

enum class LoadResult { Loaded, Missing, Unreadable };

LoadResult Load(const QString& path, Profile& profile) {
    // A link, a pipe or a device under the name is no settings file: never
    // followed, never waited on.
    QByteArray bytes;
    QString error;
    switch (platform::ReadRegularFile(path, &bytes, &error)) {
    case platform::ReadResult::Missing:
        return LoadResult::Missing;
    case platform::ReadResult::Refused:
        qCWarning(LogWindows) << "settings file not read:" << path << error;
        return LoadResult::Unreadable;
    case platform::ReadResult::Read:
        break;
    }
    profile.signature = bytes.startsWith(kSignature);
    if (profile.signature) bytes.remove(0, 3);
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        Line line;
        if (lf < 0) {
            line.text = bytes.mid(start);
            start = bytes.size();
        } else {
            line.text = bytes.mid(start, lf - start);
            line.end = "\n";
            start = lf + 1;
        }
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.end.prepend('\r');
        }
        profile.lines << line;
    }
    if (!profile.lines.isEmpty() && profile.lines.first().end == "\r\n") profile.line_end = "\r\n";
    return LoadResult::Loaded;
}

/// Index of the first line of key in a section named section; -1 when there
/// is none. last_in_section receives the index of the last non-empty line of
/// the first section of that name (its header when it holds nothing), -1
/// when there is no such section.
qsizetype FindKey(const Profile& profile, const QString& section, const QString& key,
                  qsizetype* last_in_section = nullptr) {
    bool inside = false;
    bool first_section_seen = false;
    bool in_first_section = false;
    if (last_in_section) *last_in_section = -1;
    for (qsizetype i = 0; i < profile.lines.size(); ++i) {
        const QByteArray& text = profile.lines[i].text;
        if (const auto name = HeaderName(text)) {
            inside = SameName(*name, section);
            in_first_section = inside && !first_section_seen;
            if (in_first_section) {
                first_section_seen = true;
                if (last_in_section) *last_in_section = i;
            }
            continue;
        }
        if (!inside) continue;
        if (in_first_section && last_in_section && !Trimmed(text).isEmpty()) *last_in_section = i;
        const auto pair = KeyAndValue(text);
        if (pair && SameName(pair->first, key)) return i;
    }
    return -1;
}

/// One pair of enclosing quotes taken off, blanks inside them kept.
QByteArray Unquoted(const QByteArray& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

QString ReadProfileString(const QString& path, const QString& section, const QString& key) {
    Profile profile;
    if (Load(path, profile) != LoadResult::Loaded) return QString();
    const qsizetype at = FindKey(profile, section, key);
    if (at < 0) return QString();
    return platform::DecodeUtf8(Unquoted(KeyAndValue(profile.lines[at].text)->second));
}

bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
    // A name or value with a line break would write lines of its own.
    const auto one_line = [](const QString& t) { return !t.contains(u'\n') && !t.contains(u'\r'); };
    if (!one_line(section) || !one_line(key) || !one_line(value) || key.contains(u'='))
        return false;
    // Names in the file are read without the blanks around them, so a name
    // with such blanks would be written where it reads back as another: "x "
    // added to one of two sections named alike gives a line "x =" that the
    // key "X" of the other one is then read from.
    const auto bare = [](const QString& name) {
        const QByteArray bytes = name.toUtf8();
        return Trimmed(bytes) == bytes;
    };
    if (!bare(section) || !bare(key)) return false;
    Profile profile;
    if (Load(path, profile) == LoadResult::Unreadable) return false;

    qsizetype last_in_section = -1;
    const qsizetype at = FindKey(profile, section, key, &last_in_section);
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    if (at >= 0) {
        // The name keeps its spelling in the file; only the value changes.
        Line& line = profile.lines[at];
        line.text = KeyAndValue(line.text)->first + '=' + v;
    } else {
        // A last line without a line feed (none, or a lone CR) gets one, or
        // the added lines would run on in it.
        if (!profile.lines.isEmpty() && !profile.lines.last().end.endsWith('\n')) {
            Line& last = profile.lines.last();
            last.end = last.end.isEmpty() ? profile.line_end : last.end + '\n';
        }
        const Line key_line{k + '=' + v, profile.line_end};
        if (last_in_section >= 0) {
            profile.lines.insert(last_in_section + 1, key_line);
        } else {
            profile.lines << Line{'[' + section.toUtf8() + ']', profile.line_end} << key_line;
        }
    }

    QByteArray text = profile.signature ? QByteArray(kSignature) : QByteArray();
    for (const Line& line : profile.lines) text += line.text + line.end;

    // A new file renamed over the old one: a full disk or a kill leaves the
    // old file whole.
    QString error;
    if (platform::WriteNewFile(path, text, platform::kTextMode, &error)) return true;
    qCWarning(LogWindows) << "settings file not written:" << path << error;
    return false;
}
