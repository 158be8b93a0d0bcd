#include "pos/operator_log.h"

#include <QByteArrayMatcher>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/paths.h"
#include "pos/pos_terminal.h"
#include "script/json_document.h"
#include "util/ansi.h"
#include "util/environment_settings.h"
#include "util/text.h"

namespace pos {

namespace {

constexpr QStringView kActionMember = u"动作";
constexpr QStringView kNameMember = u"操作员姓名";
constexpr QStringView kCodeMember = u"操作员代码";
// The common start of both operator member names; one byte search finds both.
constexpr QStringView kOperatorPrefix = u"操作员";
constexpr QStringView kStopPayIn = u"进入收银员缴款单";
constexpr QStringView kStopQuantity = u"行数量修改";
constexpr qsizetype kLongName = 12;

// Lines are looked at from the end in blocks of whole lines of about this
// size, so that a decision in the newest lines costs one small block and a
// log without any decision is searched in large, cache-sized runs.
constexpr qsizetype kBlockBytes = 256 * 1024;

QByteArrayView UpToZero(QByteArrayView bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

// The whole file; no bytes when it cannot be opened or a read fails.
QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return QByteArray();
    return bytes;
}

// Decides one line with the JSON document, in the order of the checks: a stop
// action, then a long operator name, then a non-blank operator code. The
// document is created at the first line that needs it and reused, cleared
// after every line that does not decide.
class LineJudge {
public:
    bool Decide(const QString& line, QString* code) {
        if (!document_) document_.emplace();
        L_JSON& document = *document_;
        QString error_text;
        document.Parse(line, error_text);  // a line that does not parse leaves {}
        const QString action = document.GetText(action_member_);
        if (!TextDiffers(action, stop_pay_in_) || !TextDiffers(action, stop_quantity_)) {
            code->clear();
            return true;
        }
        if (document.GetText(name_member_).size() >= kLongName) {
            code->clear();
            return true;
        }
        QString operator_code = document.GetText(code_member_);
        TrimBoth(operator_code);
        if (!operator_code.isEmpty()) {
            *code = operator_code;
            return true;
        }
        document.Clear();
        return false;
    }

private:
    std::optional<L_JSON> document_;
    // Made once per judge rather than once per line.
    const QString action_member_ = kActionMember.toString();
    const QString name_member_ = kNameMember.toString();
    const QString code_member_ = kCodeMember.toString();
    const QString stop_pay_in_ = kStopPayIn.toString();
    const QString stop_quantity_ = kStopQuantity.toString();
};

bool HoldsDecisionText(const QString& text) {
    return text.contains(kNameMember) || text.contains(kCodeMember) || text.contains(kStopPayIn) ||
           text.contains(kStopQuantity);
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Every "\uXXXX" replaced by its character, other text left as it is. A
// member name written with escapes ("\u64cd\u4f5c\u5458\u4ee3\u7801") then
// shows as it stands. Trying at every backslash can find an escape where JSON
// sees an escaped backslash followed by "u"; that only makes one more line a
// candidate, never one fewer.
QString UndoUnicodeEscapes(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 5 < text.size() && text[i + 1] == u'u') {
            int value = 0;
            bool hex = true;
            for (qsizetype k = i + 2; k < i + 6; ++k) {
                const int digit = HexValue(text[k]);
                if (digit < 0) {
                    hex = false;
                    break;
                }
                value = value * 16 + digit;
            }
            if (hex) {
                out += QChar(static_cast<char16_t>(value));
                i += 5;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A line can decide only when, after JSON's escapes, its text holds an
// operator member name or a stop action: every deciding value is read from a
// member of that name, and a stop action compares equal only when its text is
// in the line (an array value is read joined with commas, and the actions
// hold none).
bool MayDecide(const QString& line) {
    if (HoldsDecisionText(line)) return true;
    return line.contains(QStringLiteral("\\u")) && HoldsDecisionText(UndoUnicodeEscapes(line));
}

// Every line from the last to the first, decoded as a whole text.
QString DecideDecodedLines(QByteArrayView bytes, LineJudge& judge) {
    const QStringList lines = split_lines(DecodeAnsi(bytes.toByteArray()));
    QString code;
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (MayDecide(lines[i]) && judge.Decide(lines[i], &code)) return code;
    return QString();
}

// The byte forms of what a deciding line must hold, in a code page where the
// check on raw bytes is sound: ASCII stays one byte of itself (so a line feed
// byte is always a line break and "\u" shows as its two bytes), decoding needs
// no state carried from one line to the next, and the texts encode and decode
// back unchanged.
struct ByteNeedles {
    bool usable = false;
    QByteArray operator_prefix, stop_pay_in, stop_quantity;
};

bool StatefulCodePage(const QByteArray& code_page) {
    QByteArray name = code_page.toUpper();
    name.replace('-', QByteArray()).replace('_', QByteArray());
    for (const char* stateful : {"ISO2022", "CP5022", "HZ", "CP52936", "UTF7", "CP65000"})
        if (name.startsWith(stateful)) return true;
    return false;
}

ByteNeedles NeedlesFor(const QByteArray& code_page) {
    ByteNeedles needles;
    if (StatefulCodePage(code_page)) return needles;
    const QByteArray ascii("\\u\n\r\"{}:,");
    if (EncodeAnsi(QString::fromLatin1(ascii)) != ascii ||
        DecodeAnsi(ascii) != QString::fromLatin1(ascii))
        return needles;
    const QStringView texts[] = {kOperatorPrefix, kStopPayIn, kStopQuantity};
    QByteArray* bytes[] = {&needles.operator_prefix, &needles.stop_pay_in, &needles.stop_quantity};
    for (int i = 0; i < 3; ++i) {
        *bytes[i] = EncodeAnsi(texts[i].toString());
        if (bytes[i]->isEmpty() || DecodeAnsi(*bytes[i]) != texts[i]) return needles;
    }
    needles.usable = true;
    return needles;
}

// Adds the start (within block) of every line that holds the needle.
void AddLinesHolding(QByteArrayView block, const QByteArrayMatcher& needle,
                     std::vector<qsizetype>& starts) {
    for (qsizetype at = needle.indexIn(block); at >= 0; at = needle.indexIn(block, at)) {
        starts.push_back(block.lastIndexOf('\n', at) + 1);
        at = block.indexOf('\n', at);
        if (at < 0) break;
    }
}

void AddLinesWithEscapes(QByteArrayView block, std::vector<qsizetype>& starts) {
    const char* const begin = block.data();
    const char* const end = begin + block.size();
    for (const char* p = begin; p < end;) {
        const void* hit = std::memchr(p, '\\', static_cast<size_t>(end - p));
        if (!hit) break;
        const char* backslash = static_cast<const char*>(hit);
        if (backslash + 1 < end && backslash[1] == 'u') {
            const qsizetype at = backslash - begin;
            starts.push_back(block.lastIndexOf('\n', at) + 1);
            const qsizetype line_end = block.indexOf('\n', at);
            if (line_end < 0) break;
            p = begin + line_end;
        } else {
            p = backslash + 1;
        }
    }
}

QString DecideRawLines(QByteArrayView bytes, const ByteNeedles& needles, LineJudge& judge) {
    const QByteArrayMatcher operator_prefix(needles.operator_prefix);
    const QByteArrayMatcher stop_pay_in(needles.stop_pay_in);
    const QByteArrayMatcher stop_quantity(needles.stop_quantity);
    std::vector<qsizetype> starts;
    QString code;
    // [start, end) is a block of whole lines: start is 0 or follows a line
    // feed, end is the size or the index of a line feed.
    qsizetype end = bytes.size();
    while (true) {
        qsizetype start = end - kBlockBytes;
        if (start <= 0) {
            start = 0;
        } else {
            start = bytes.lastIndexOf('\n', start - 1) + 1;
        }
        const QByteArrayView block = bytes.sliced(start, end - start);
        starts.clear();
        AddLinesHolding(block, operator_prefix, starts);
        AddLinesHolding(block, stop_pay_in, starts);
        AddLinesHolding(block, stop_quantity, starts);
        AddLinesWithEscapes(block, starts);
        std::sort(starts.begin(), starts.end(), std::greater<qsizetype>());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (const qsizetype line_start : starts) {
            qsizetype line_end = block.indexOf('\n', line_start);
            if (line_end < 0) line_end = block.size();
            const QString line =
                DecodeAnsi(block.sliced(line_start, line_end - line_start).toByteArray());
            if (MayDecide(line) && judge.Decide(line, &code)) return code;
        }
        if (start == 0) return QString();
        end = start - 1;
    }
}

}  // namespace

QString install_folder_from_marker(const QByteArray& marker_bytes) {
    const QString content = DecodeAnsi(UpToZero(marker_bytes).toByteArray());
    // The value ends at the first line break of any kind or at the end of the
    // text: a marker with Unix line ends, or whose last line has no break,
    // still names its folder.
    QString folder =
        TextBetween(content + QLatin1Char('\n'), QStringLiteral("HD_HOME="), QStringLiteral("\n"));
    const qsizetype cr = folder.indexOf(QLatin1Char('\r'));
    if (cr >= 0) folder.truncate(cr);
    // Doubled backslashes first, then the backslash before a colon, as the
    // marker escapes them: C\:\\POS\\Home is C:\POS\Home. Blanks go only at
    // the ends, so that "My POS" stays the folder it names.
    folder = ReplaceMany(folder, {{QStringLiteral("\\\\"), QStringLiteral("\\")}});
    folder = ReplaceMany(folder, {{QStringLiteral("\\:"), QStringLiteral(":")}});
    TrimBoth(folder);
    return folder;
}

QString operator_log_path(const QString& home_folder) {
    if (home_folder.isEmpty()) return QString();
    const QChar separator = platform::PathSeparator();
    const QString folder = install_folder_from_marker(
        ReadWholeFile(home_folder + separator + QStringLiteral("hd.install")));
    if (folder.isEmpty()) return QString();
    return folder + separator + QStringLiteral("logs") + separator + QStringLiteral("oper.log");
}

QString operator_code_from_log(const QByteArray& log_bytes) {
    const QByteArrayView bytes = UpToZero(log_bytes);
    if (bytes.isEmpty()) return QString();
    LineJudge judge;
    const ByteNeedles needles = NeedlesFor(environment_settings::AnsiCodePage());
    if (!needles.usable) return DecideDecodedLines(bytes, judge);
    return DecideRawLines(bytes, needles, judge);
}

QString read_operator_code(const QString& home_folder) {
    const QString log_path = operator_log_path(home_folder);
    if (log_path.isEmpty()) return QString();
    return operator_code_from_log(ReadWholeFile(log_path));
}

std::optional<QString> read_operator_code_within(const QString& home_folder, qint64 max_bytes) {
    const QString log_path = operator_log_path(home_folder);
    if (log_path.isEmpty()) return QString();
    // A missing log has the size 0, and reads as no code.
    if (QFileInfo(log_path).size() > max_bytes) return std::nullopt;
    return operator_code_from_log(ReadWholeFile(log_path));
}

}  // namespace pos
