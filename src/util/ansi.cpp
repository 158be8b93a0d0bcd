/*
 * Both directions ask settings for the code page on each call and store nothing here.
 */
#include "util/ansi.h"

#include "platform/codepage.h"
#include "util/settings.h"

QString DecodeAnsi(const QByteArray& bytes) {
    return platform::DecodeCodePage(bytes, settings::AnsiCodePage());
}

QByteArray EncodeAnsi(const QString& text) {
    return platform::EncodeCodePage(text, settings::AnsiCodePage());
}
