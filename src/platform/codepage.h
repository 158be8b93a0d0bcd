#pragma once
// Conversion between UTF-16 text and a legacy code page ("CP936", "UTF-8", ...).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

/// Decodes UTF-8 as the system's converter does: invalid sequences become
/// U+FFFD, and a leading byte-order mark stays in the text as U+FEFF (Qt's
/// own decoders drop it). "\xEF\xBB\xBF{}" gives the three characters
/// U+FEFF, "{", "}".
QString DecodeUtf8(QByteArrayView bytes);

/// Decodes bytes in the named code page; undecodable bytes become U+FFFD. A
/// leading byte-order mark is a character of the text, as everywhere else.
QString DecodeCodePage(const QByteArray& bytes, const QByteArray& code_page);

/// Encodes text in the named code page; unrepresentable characters become "?".
QByteArray EncodeCodePage(const QString& text, const QByteArray& code_page);

}  // namespace platform
