#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

#include <vector>

namespace platform {

namespace {

// Runs iconv over the whole input; an input byte sequence the code page does
// not know is replaced (one replacement per skipped byte) instead of ending
// the conversion, so a damaged line costs one character, not the rest.
QByteArray Convert(const QByteArray& input, const char* to, const char* from,
                   const QByteArray& replacement) {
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
        // EILSEQ (a byte the code page does not know) or EINVAL (a sequence
        // cut off at the end): skip one byte and go on.
        out.append(replacement);
        if (in_left == 0) break;
        ++in_ptr;
        --in_left;
        if (in_left == 0) break;
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace

QString DecodeCodePage(const QByteArray& bytes, const QByteArray& code_page) {
    if (bytes.isEmpty()) return QString();
    if (code_page.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        code_page.compare("UTF8", Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    const QByteArray utf8 = Convert(bytes, "UTF-8", code_page.constData(), "\xEF\xBF\xBD");
    return QString::fromUtf8(utf8);
}

QByteArray EncodeCodePage(const QString& text, const QByteArray& code_page) {
    if (text.isEmpty()) return QByteArray();
    if (code_page.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        code_page.compare("UTF8", Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    return Convert(text.toUtf8(), code_page.constData(), "UTF-8", "?");
}

}  // namespace platform
