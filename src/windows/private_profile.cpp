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

LoadResult Load(const QString& path, Profile& profile) {
    QFile file(path);
    if (!file.exists()) return LoadResult::Missing;
    if (!file.open(QIODevice::ReadOnly)) return LoadResult::Unreadable;
    const QByteArray bytes = file.readAll();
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
