#pragma once
// Settings of the program given by its environment (the settings file beside
// the program is windows/private_profile). Each has a compiled-in default (a
// CMake cache variable) and can be overridden by an environment variable, read
// at each call. Blanks around a value are taken off.

#include <QByteArray>
#include <QString>

namespace environment_settings {

/// Base address (scheme, host, port) of the update server. R27_UPDATE_SERVER.
QString UpdateServer();
/// Base address of the chain's web application server. R27_WEBAPP_SERVER.
QString WebAppServer();
/// Base address of the maintenance station. R27_MAINTENANCE_SERVER.
QString MaintenanceServer();
/// Terminal feature code sent to the POS service. R27_TERMINAL_FEATURE.
QString TerminalFeature();
/// Terminal number sent to the POS service. R27_TERMINAL_NO.
QString TerminalNo();
/// Code page of the POS application's files ("CP936"). R27_ANSI_CODEPAGE.
QByteArray AnsiCodePage();
/// Base address of the local POS service. Fixed at http://127.0.0.1:8314;
/// R27_POS_SERVICE exists for tests only.
QString PosService();
/// The proxy everything the program fetches goes through (the local POS
/// service excepted), as "[scheme://][user:password@]host[:port]"; empty:
/// the session's http_proxy, https_proxy and no_proxy. R27_PROXY.
QString Proxy();

/// A base address and a path below it ("/CL/CLconfig.txt"): one "/" between
/// them, also when the base address ends with "/".
QString JoinAddress(const QString& base, QStringView path);

}  // namespace environment_settings
