#include "app/update_manifest.h"

#include "platform/codepage.h"

UpdateManifestRecord UpdateManifest;

QString cut_manifest_field(const QString& text, const QString& open_tag, const QString& close_tag) {
    if (text.isEmpty()) return QString();
    const qsizetype open = text.indexOf(open_tag, 0, Qt::CaseSensitive);
    if (open < 0) return QString();
    const qsizetype begin = open + open_tag.size();
    const qsizetype close = text.indexOf(close_tag, begin, Qt::CaseSensitive);
    if (close < 0) return text.mid(begin);
    return text.mid(begin, close - begin);
}

QString DecodeManifestBody(const QByteArray& body) {
    const qsizetype zero = body.indexOf('\0');
    // A leading byte-order mark is an ordinary character in front of the
    // text; the fields are cut by their tags, so it changes none of them.
    return platform::DecodeUtf8(QByteArrayView(body).first(zero < 0 ? body.size() : zero));
}

void CutManifestFields(UpdateManifestRecord& record) {
    record.version = cut_manifest_field(record.text, QStringLiteral("【版本号】"),
                                        QStringLiteral("【/版本号】"));
    record.force_update = cut_manifest_field(record.text, QStringLiteral("【强制更新】"),
                                             QStringLiteral("【/强制更新】"));
    record.download_url = cut_manifest_field(record.text, QStringLiteral("【更新地址】"),
                                             QStringLiteral("【/更新地址】"));
    record.release_notes = cut_manifest_field(record.text, QStringLiteral("【更新内容】"),
                                              QStringLiteral("【/更新内容】"));
    record.md5 = cut_manifest_field(record.text, QStringLiteral("【MD5】"), QStringLiteral("【/MD5"));
}

bool UpdateOffered(const UpdateManifestRecord& record) {
    return !record.version.isEmpty() &&
           record.version != QString::fromUtf16(kOwnVersion);
}
