#include "util/environment_settings.h"

#include <QtGlobal>

namespace environment_settings {

namespace {

QString Value(const char* variable, const char* compiled_default) {
    // "http://host " in a launcher or a unit file is what was meant by
    // "http://host".
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromUtf8(compiled_default).trimmed() : value;
}

}  // namespace

QString UpdateServer() { return Value("R27_UPDATE_SERVER", R27_DEFAULT_UPDATE_SERVER); }
QString WebAppServer() { return Value("R27_WEBAPP_SERVER", R27_DEFAULT_WEBAPP_SERVER); }
QString MaintenanceServer() {
    return Value("R27_MAINTENANCE_SERVER", R27_DEFAULT_MAINTENANCE_SERVER);
}
QString TerminalFeature() { return Value("R27_TERMINAL_FEATURE", R27_DEFAULT_TERMINAL_FEATURE); }
QString TerminalNo() { return Value("R27_TERMINAL_NO", R27_DEFAULT_TERMINAL_NO); }
QByteArray AnsiCodePage() {
    return Value("R27_ANSI_CODEPAGE", R27_DEFAULT_ANSI_CODEPAGE).toLatin1();
}
QString PosService() { return Value("R27_POS_SERVICE", "http://127.0.0.1:8314"); }
QString Proxy() { return Value("R27_PROXY", R27_DEFAULT_PROXY); }

QString JoinAddress(const QString& base, QStringView path) {
    // Strict servers answer "//CL/CLconfig.txt" with 404.
    QString joined = base;
    while (joined.endsWith(u'/') && path.startsWith(u'/')) joined.chop(1);
    return joined.append(path);
}

}  // namespace environment_settings
