#include <iconv.h>

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/codepage.h"

namespace platform {

namespace {

// Length of the UTF-8 sequence that starts with lead: the unit an encoding
// skips when the target code page cannot hold the character, so that "😀"
// costs one "?" and not four.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Runs iconv over the whole input; an input sequence that cannot be converted
// is replaced instead of ending the conversion, so a damaged line costs one
// character, not the rest. Decoding skips one byte per replacement (the byte
// the code page does not know); encoding from UTF-8 skips the whole character.
QByteArray Convert(const QByteArray& input, const char* to, const char* from,
                   const QByteArray& replacement, bool input_is_utf8) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return QByteArray();
    QByteArray out;
    out.reserve(input.size() * 2 + 16);
    char* in_ptr = const_cast<char*>(input.constData());
    size_t in_left = static_cast<size_t>(input.size());
    std::vector<char> buffer(64 * 1024);
    while (true) {
        char* out_ptr = buffer.data();
        size_t out_left = buffer.size();
        const size_t rc = ::iconv(cd, in_left ? &in_ptr : nullptr, &in_left, &out_ptr, &out_left);
        out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - out_left));
        if (rc != static_cast<size_t>(-1)) {
            if (in_left == 0) break;
            continue;
        }
        if (errno == E2BIG) continue;
        // EILSEQ (a sequence the source does not know or the target cannot
        // hold) or EINVAL (a sequence cut off at the end): skip it and go on.
        out.append(replacement);
        if (in_left == 0) break;
        const size_t skip =
            input_is_utf8
                ? std::min(in_left, Utf8SequenceLength(static_cast<unsigned char>(*in_ptr)))
                : 1;
        in_ptr += skip;
        in_left -= skip;
        if (in_left == 0) break;
    }
    // A stateful code page ends with the sequence that returns it to its
    // initial shift state.
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    if (::iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1))
        out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - out_left));
    ::iconv_close(cd);
    return out;
}

}  // namespace

QString DecodeUtf8(QByteArrayView bytes) {
    if (bytes.isEmpty()) return QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString DecodeCodePage(const QByteArray& bytes, const QByteArray& code_page) {
    if (bytes.isEmpty()) return QString();
    if (code_page.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        code_page.compare("UTF8", Qt::CaseInsensitive) == 0)
        return DecodeUtf8(bytes);
    const QByteArray utf8 = Convert(bytes, "UTF-8", code_page.constData(), "\xEF\xBF\xBD", false);
    return DecodeUtf8(utf8);
}

QByteArray EncodeCodePage(const QString& text, const QByteArray& code_page) {
    if (text.isEmpty()) return QByteArray();
    if (code_page.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        code_page.compare("UTF8", Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    return Convert(text.toUtf8(), code_page.constData(), "UTF-8", "?", true);
}

}  // namespace platform
