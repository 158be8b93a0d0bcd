#include <QByteArray>
#include <cstring>

#include "platform/environment.h"

extern char** environ;

namespace platform {

QString EnvironmentValue(const QString& name) {
    if (name.isEmpty()) return QString();
    const QByteArray wanted = name.toUtf8();
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* eq = std::strchr(text, '=');
        if (!eq) continue;
        const QByteArray key(text, eq - text);
        if (key.compare(wanted, Qt::CaseInsensitive) == 0) return QString::fromUtf8(eq + 1);
    }
    return QString();
}

}  // namespace platform
