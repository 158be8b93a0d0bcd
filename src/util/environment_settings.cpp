#include "util/environment_settings.h"

#include <QtGlobal>

namespace environment_settings {

namespace {

QString Value(const char* variable, const char* compiled_default) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(compiled_default) : value;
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

}  // namespace environment_settings
