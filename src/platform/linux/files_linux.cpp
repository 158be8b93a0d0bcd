#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>

#include "platform/files.h"

namespace platform {

bool MakeExecutable(const QString& path) {
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

bool ExchangeFiles(const QString& first, const QString& second) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                       QFile::encodeName(second).constData(), RENAME_EXCHANGE) == 0;
}

bool LinkFile(const QString& existing, const QString& new_name) {
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(new_name).constData()) == 0;
}

bool ReplaceFile(const QString& from, const QString& to) {
    return ::renameat(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                      QFile::encodeName(to).constData()) == 0;
}

}  // namespace platform
