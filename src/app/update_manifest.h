#pragma once
// The update manifest published by the update server and its fields.

#include <QString>

/// The fetched manifest text and its fields; filled once by the start routine,
/// which opens the update's session with it.
struct UpdateManifestRecord {
    QString text;
    QString version;
    QString force_update;
    QString download_url;
    QString release_notes;
    QString md5;
    /// The Base64 of the Ed25519 signature of the new program's bytes; an
    /// optional field that programs built without an update key ignore.
    QString signature;
};

/// The program's own version for the update check.
inline constexpr char16_t kOwnVersion[] = u"1.0";

/// The value between the first opening tag and the first closing tag at or
/// after it; the rest of the text when the closing tag is missing; empty when
/// the opening tag is missing. Exact, case-sensitive, nothing trimmed.
/// E.g. ("【MD5】ab【/MD5】", "【MD5】", "【/MD5") gives "ab": the shorter closing
/// tag matches the start of the longer one, its bracket stays outside.
QString cut_manifest_field(const QString& text, const QString& open_tag, const QString& close_tag);

/// Fills the fields of record from record.text with cut_manifest_field.
void FillManifestFields(UpdateManifestRecord& record);

/// True when the manifest offers an update: a version that is not empty and
/// not exactly the program's own version (no ordering: "0.9" offers one too).
bool UpdateOffered(const UpdateManifestRecord& record);
