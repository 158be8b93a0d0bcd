#pragma once
// Pieces of the page bridge that stand on their own.

#include <QString>

/// The script that hands text to the page: a call of the page's function
/// onNativeResult with text as a single-quoted string literal, in which every
/// backslash, single quote, CR, LF, U+0000, U+2028 and U+2029 is escaped, so
/// that the page receives text exactly.
QString NativeResultScript(const QString& text);

/// True when origin ("scheme://host[:port]" as the engine reports it) is the
/// web application's: the same scheme, host and port (default ports
/// included) as the web application server setting.
bool IsWebAppOrigin(const QString& origin);
