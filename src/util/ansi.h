#pragma once
// Conversions between the program's UTF-16 text and the code page of the POS
// application's files (environment_settings::AnsiCodePage(), CP936 unless set
// otherwise).

#include <QByteArray>
#include <QString>

/// Decodes bytes of the POS application's code page; a byte sequence the code
/// page does not know becomes U+FFFD and the rest is still decoded.
QString DecodeAnsi(const QByteArray& bytes);

/// Encodes text in the POS application's code page; a character the code page
/// cannot hold becomes "?".
QByteArray EncodeAnsi(const QString& text);
