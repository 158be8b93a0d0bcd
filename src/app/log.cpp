#include "app/log.h"

#include <QFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(LogApp, "r27.app", QtInfoMsg)

void KeepEngineBannerOutOfLog() {
    constexpr QLatin1StringView kCategory("qt.webenginecontext");
    if (qEnvironmentVariable("QT_LOGGING_RULES").contains(kCategory)) return;
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                  QStringLiteral("QtProject/qtlogging.ini"));
    files << qEnvironmentVariable("QT_LOGGING_CONF");
    for (const QString& path : files) {
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly) &&
            QString::fromUtf8(file.read(1024 * 1024)).contains(kCategory))
            return;
    }
    // Rules set here yield to QT_LOGGING_CONF and QT_LOGGING_RULES, not to
    // the configuration files, which were therefore read above.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}
