// Compound Text, the encoding X defines for text of the COMPOUND_TEXT type
// (older toolkits name their windows in it): ISO 2022 with the character
// sets designated into the left (GL, bytes 0x21-0x7E) and right (GR, bytes
// 0xA0-0xFF) halves by escape sequences. At the start GL holds ASCII and GR
// the right half of Latin-1. Xlib switches sets between characters, the
// double-byte ones into GL as well as into GR; each run of one set is
// decoded with the system's converter in the set's EUC or ISO 8859 form.

#include "platform/codepage.h"
#include "platform/linux/x11_connection.h"

namespace platform::x11 {

namespace {

constexpr char kEscape = 0x1B;
constexpr auto kCsi = static_cast<unsigned char>(0x9B);
constexpr char kStartOfText = 0x02;

enum class Kind {
    Ascii,      // ASCII
    JisRoman,   // JIS X 0201 Roman: ASCII with a yen sign and an overline
    JisKana,    // JIS X 0201 Katakana
    Converted,  // decoded by the system's converter: every byte with its high bit set
    Unknown,    // a set this decoder does not know: U+FFFD for each byte
};

struct Charset {
    Charset(Kind k = Kind::Unknown, QByteArray page = {}, int bytes = 1, bool x0212 = false)
        : kind(k), code_page(std::move(page)), width(bytes), jis_x0212(x0212) {}
    Kind kind;
    QByteArray code_page;  // Kind::Converted
    int width;             // bytes per character
    bool jis_x0212;        // EUC-JP marks each of its characters with 0x8F
    bool operator==(const Charset& o) const {
        return kind == o.kind && code_page == o.code_page && width == o.width &&
               jis_x0212 == o.jis_x0212;
    }
};

Charset Single94(char final) {
    switch (final) {
    case 'B':
        return {Kind::Ascii};
    case 'J':
        return {Kind::JisRoman};
    case 'I':
        return {Kind::JisKana};
    default:
        return {};
    }
}

Charset Single96(char final) {
    // The ISO 8859 parts by their registered final bytes.
    static constexpr struct {
        char final;
        const char* code_page;
    } kParts[] = {{'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},
                  {'D', "ISO-8859-4"},  {'F', "ISO-8859-7"},  {'G', "ISO-8859-6"},
                  {'H', "ISO-8859-8"},  {'L', "ISO-8859-5"},  {'M', "ISO-8859-9"},
                  {'V', "ISO-8859-10"}, {'Y', "ISO-8859-13"}, {'_', "ISO-8859-14"},
                  {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"}};
    for (const auto& p : kParts) {
        if (p.final == final) return {Kind::Converted, p.code_page};
    }
    return {};
}

Charset Double94(char final) {
    switch (final) {
    case 'A':
        return {Kind::Converted, "EUC-CN", 2};  // GB 2312
    case '@':
    case 'B':
        return {Kind::Converted, "EUC-JP", 2};  // JIS X 0208
    case 'C':
        return {Kind::Converted, "EUC-KR", 2};  // KS C 5601
    case 'D':
        return {Kind::Converted, "EUC-JP", 2, true};  // JIS X 0212
    default:
        return {Kind::Unknown, {}, 2};
    }
}

// The converter's name for a charset of an extended segment, as X names it
// ("big5-0", "iso8859-15", "gbk-0").
QByteArray CodePageOfName(QByteArray name) {
    name = name.toLower();
    if (name.startsWith("iso8859-")) return "ISO-8859-" + name.mid(8);
    if (name == "iso10646-1") return "UTF-16BE";
    if (name.endsWith("-0")) name.chop(2);
    return name.toUpper();
}

// Bytes of one set, decoded together.
class Run {
public:
    void Add(const Charset& set, unsigned char byte, QString* out) {
        if (!(set == set_)) Flush(out);
        set_ = set;
        bytes_.append(static_cast<char>(byte));
    }
    void Flush(QString* out) {
        if (bytes_.isEmpty()) return;
        switch (set_.kind) {
        case Kind::Ascii:
        case Kind::JisRoman:
            for (char b : bytes_) {
                const auto c = static_cast<char16_t>(b & 0x7F);
                if (set_.kind == Kind::JisRoman && c == 0x5C) {
                    out->append(QChar(0x00A5));
                } else if (set_.kind == Kind::JisRoman && c == 0x7E) {
                    out->append(QChar(0x203E));
                } else {
                    out->append(QChar(c));
                }
            }
            break;
        case Kind::JisKana:
            for (char b : bytes_) out->append(QChar(0xFF61 + (b & 0x7F) - 0x21));
            break;
        case Kind::Converted: {
            QByteArray converted;
            for (qsizetype i = 0; i < bytes_.size(); ++i) {
                if (set_.jis_x0212 && i % 2 == 0) converted.append('\x8F');
                converted.append(static_cast<char>(bytes_[i] | 0x80));
            }
            out->append(DecodeCodePage(converted, set_.code_page));
            break;
        }
        case Kind::Unknown:
            out->append(QString((bytes_.size() + set_.width - 1) / set_.width, QChar(0xFFFD)));
            break;
        }
        bytes_.clear();
    }

private:
    Charset set_;
    QByteArray bytes_;
};

}  // namespace

QString DecodeCompoundText(const QByteArray& bytes) {
    Charset gl{Kind::Ascii};
    Charset gr{Kind::Converted, "ISO-8859-1"};
    bool gr_96 = true;  // a 96-character set uses 0xA0 and 0xFF too
    QString out;
    Run run;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == kEscape) {
            run.Flush(&out);
            qsizetype j = i + 1;
            while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x2F) ++j;  // intermediates
            if (j >= n) break;
            const QByteArray intermediates = bytes.mid(i + 1, j - i - 1);
            const char final = bytes[j];
            i = j + 1;
            if (intermediates == "(") {
                gl = Single94(final);
            } else if (intermediates == ")") {
                gr = Single94(final);
                gr_96 = false;
            } else if (intermediates == "-") {
                gr = Single96(final);
                gr_96 = true;
            } else if (intermediates == "$(" || intermediates == "$") {
                gl = Double94(final);
            } else if (intermediates == "$)") {
                gr = Double94(final);
                gr_96 = false;
            } else if (intermediates == "%" && final == 'G') {
                // UTF-8 up to ESC % @ (or the end).
                qsizetype end = bytes.indexOf("\x1B%@", i);
                if (end < 0) end = n;
                out.append(DecodeUtf8(QByteArrayView(bytes).sliced(i, end - i)));
                i = end < n ? end + 3 : n;
            } else if (intermediates == "%/" && final >= '0' && final <= '4' && i + 2 <= n) {
                // An extended segment: two length bytes (7 bits each), then
                // the charset's name, STX, and its text.
                const qsizetype length =
                    ((bytes[i] & 0x7F) << 7) | (static_cast<unsigned char>(bytes[i + 1]) & 0x7F);
                const QByteArray segment = bytes.mid(i + 2, length);
                i = std::min(n, i + 2 + length);
                const qsizetype stx = segment.indexOf(kStartOfText);
                if (stx < 0) {
                    out.append(QChar(0xFFFD));
                    continue;
                }
                out.append(DecodeCodePage(segment.mid(stx + 1), CodePageOfName(segment.left(stx))));
            }
            // Any other sequence (a set this decoder does not know is made
            // Kind::Unknown above; others change nothing here) is dropped.
            continue;
        }
        if (b == kCsi) {
            // A direction of writing: parameters up to a final byte.
            run.Flush(&out);
            ++i;
            while (i < n && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
            ++i;
            continue;
        }
        ++i;
        if (b >= 0x21 && b <= 0x7E) {
            run.Add(gl, b, &out);
        } else if ((b >= 0xA1 && b <= 0xFE) || (gr_96 && (b == 0xA0 || b == 0xFF))) {
            run.Add(gr, b, &out);
        } else if (b == 0x20 || b == 0x09 || b == 0x0A) {
            run.Flush(&out);
            out.append(QChar(b));
        } else {
            run.Flush(&out);
            out.append(QChar(0xFFFD));
        }
    }
    run.Flush(&out);
    return out;
}

}  // namespace platform::x11
