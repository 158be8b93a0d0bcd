#pragma once
// Conversion between UTF-16 text and a legacy code page ("CP936", "UTF-8", ...).

#include <QByteArray>
#include <QString>

namespace platform {

/// Decodes bytes in the named code page; undecodable bytes become U+FFFD.
QString DecodeCodePage(const QByteArray& bytes, const QByteArray& code_page);

/// Encodes text in the named code page; unrepresentable characters become "?".
QByteArray EncodeCodePage(const QString& text, const QByteArray& code_page);

}  // namespace platform
