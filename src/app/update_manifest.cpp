#include "app/update_manifest.h"

QString cut_manifest_field(const QString& text, const QString& open_tag, const QString& close_tag) {
    if (text.isEmpty()) return QString();
    const qsizetype open = text.indexOf(open_tag, 0, Qt::CaseSensitive);
    if (open < 0) return QString();
    const qsizetype begin = open + open_tag.size();
    // Searching from begin skips a closing tag that stands before the opening one, so close -
    // begin is never negative.
    const qsizetype close = text.indexOf(close_tag, begin, Qt::CaseSensitive);
    if (close < 0) return text.mid(begin);
    return text.mid(begin, close - begin);
}

void FillManifestFields(UpdateManifestRecord& record) {
    record.version = cut_manifest_field(record.text, QStringLiteral("【版本号】"),
                                        QStringLiteral("【/版本号】"));
    record.force_update = cut_manifest_field(record.text, QStringLiteral("【强制更新】"),
                                             QStringLiteral("【/强制更新】"));
    record.download_url = cut_manifest_field(record.text, QStringLiteral("【更新地址】"),
                                             QStringLiteral("【/更新地址】"));
    record.release_notes = cut_manifest_field(record.text, QStringLiteral("【更新内容】"),
                                              QStringLiteral("【/更新内容】"));
    record.md5 =
        cut_manifest_field(record.text, QStringLiteral("【MD5】"), QStringLiteral("【/MD5"));
    record.signature =
        cut_manifest_field(record.text, QStringLiteral("【签名】"), QStringLiteral("【/签名】"));
}

bool UpdateOffered(const UpdateManifestRecord& record) {
    return !record.version.isEmpty() && record.version != QString::fromUtf16(kOwnVersion);
}
