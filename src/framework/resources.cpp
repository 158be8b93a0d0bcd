#include "framework/resources.h"

#include <QFile>

namespace framework {

namespace {

// Resources live in the Qt resource tree as ":/r27/<type>/<number>".
QString ResourcePath(int number, int type) {
    return QStringLiteral(":/r27/%1/%2").arg(type).arg(number);
}

}  // namespace

QByteArray LoadResourceBytes(int number, int type) {
    QFile file(ResourcePath(number, type));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

QIcon LoadIcon(int number) {
    const QString path = ResourcePath(number, kResourceIcon);
    if (!QFile::exists(path)) return QIcon();
    return QIcon(path);
}

}  // namespace framework
