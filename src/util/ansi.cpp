#include "util/ansi.h"

#include "platform/codepage.h"
#include "util/environment_settings.h"

QString DecodeAnsi(const QByteArray& bytes) {
    return platform::DecodeCodePage(bytes, environment_settings::AnsiCodePage());
}

QByteArray EncodeAnsi(const QString& text) {
    return platform::EncodeCodePage(text, environment_settings::AnsiCodePage());
}
