// libFuzzer target: an update server's body, decoded as the HTTP helper
// decodes a text body (UTF-8 up to the first zero byte), through the cut of
// the manifest's fields.
//
// Besides crashes, the target stops when a field breaks the cut's rule: a
// field stands right after the first opening tag of its name, holds no
// closing tag of its own, and is followed by that closing tag or the end of
// the text; without an opening tag the field is empty.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/update_manifest.h"

namespace {

void Fail(const char* what, const QString& tag) {
    std::fprintf(stderr, "manifest_fuzz: %s (%s)\n", what, qUtf8Printable(tag));
    std::abort();
}

void Check(const QString& text, const QString& field, const QString& open, const QString& close) {
    const qsizetype at = text.indexOf(open);
    if (at < 0) {
        if (!field.isEmpty()) Fail("a field without its opening tag", open);
        return;
    }
    const qsizetype begin = at + open.size();
    if (QStringView(text).mid(begin, field.size()) != field)
        Fail("not the text after the tag", open);
    if (field.contains(close)) Fail("a field holds its closing tag", open);
    const QStringView rest = QStringView(text).mid(begin + field.size());
    if (!rest.isEmpty() && !rest.startsWith(close))
        Fail("a field ends before its closing tag", open);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    UpdateManifestRecord record;
    const qsizetype zero = body.indexOf('\0');
    record.text = QString::fromUtf8(zero < 0 ? body : body.left(zero));
    FillManifestFields(record);
    const QString& t = record.text;
    Check(t, record.version, QStringLiteral("【版本号】"), QStringLiteral("【/版本号】"));
    Check(t, record.force_update, QStringLiteral("【强制更新】"), QStringLiteral("【/强制更新】"));
    Check(t, record.download_url, QStringLiteral("【更新地址】"), QStringLiteral("【/更新地址】"));
    Check(t, record.release_notes, QStringLiteral("【更新内容】"), QStringLiteral("【/更新内容】"));
    Check(t, record.md5, QStringLiteral("【MD5】"), QStringLiteral("【/MD5"));
    Check(t, record.signature, QStringLiteral("【签名】"), QStringLiteral("【/签名】"));
    UpdateOffered(record);
    return 0;
}
