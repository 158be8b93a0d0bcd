#include "framework/menu.h"

namespace framework {

namespace {

// The names by code. Long only as a table is: one line per named key, each
// name beside its code.
std::array<QString, 256> MakeKeyNames() {
    std::array<QString, 256> names;
    const auto set = [&names](int code, const char* name) {
        names[code] = QString::fromLatin1(name);
    };
    // Position 0 has a name so that naming it is caught as the error it is.
    set(0x00, "None");
    set(0x01, "LButton");
    set(0x02, "RButton");
    set(0x03, "Cancel");
    set(0x04, "MButton");
    set(0x05, "XButton1");
    set(0x06, "XButton2");
    set(0x08, "Backspace");
    set(0x09, "Tab");
    set(0x0C, "Clear");
    set(0x0D, "Enter");
    set(0x10, "Shift");
    set(0x11, "Ctrl");
    set(0x12, "Alt");
    set(0x13, "Pause");
    set(0x14, "CapsLock");
    set(0x1B, "Esc");
    set(0x20, "Space");
    set(0x21, "PageUp");
    set(0x22, "PageDown");
    set(0x23, "End");
    set(0x24, "Home");
    set(0x25, "Left");
    set(0x26, "Up");
    set(0x27, "Right");
    set(0x28, "Down");
    set(0x29, "Select");
    set(0x2A, "Print");
    set(0x2B, "Execute");
    set(0x2C, "PrintScreen");
    set(0x2D, "Insert");
    set(0x2E, "Delete");
    set(0x2F, "Help");
    for (int d = 0; d <= 9; ++d) names[0x30 + d] = QString::number(d);
    for (int l = 0; l < 26; ++l) names[0x41 + l] = QChar(u'A' + l);
    set(0x5B, "LWin");
    set(0x5C, "RWin");
    set(0x5D, "Apps");
    set(0x5F, "Sleep");
    for (int d = 0; d <= 9; ++d) names[0x60 + d] = QStringLiteral("Num%1").arg(d);
    set(0x6A, "Num*");
    set(0x6B, "Num+");
    set(0x6C, "NumSeparator");
    set(0x6D, "Num-");
    set(0x6E, "Num.");
    set(0x6F, "Num/");
    for (int f = 1; f <= 24; ++f) names[0x6F + f] = QStringLiteral("F%1").arg(f);
    set(0x90, "NumLock");
    set(0x91, "ScrollLock");
    set(0xA0, "LShift");
    set(0xA1, "RShift");
    set(0xA2, "LCtrl");
    set(0xA3, "RCtrl");
    set(0xA4, "LAlt");
    set(0xA5, "RAlt");
    set(0xA6, "BrowserBack");
    set(0xA7, "BrowserForward");
    set(0xA8, "BrowserRefresh");
    set(0xA9, "BrowserStop");
    set(0xAA, "BrowserSearch");
    set(0xAB, "BrowserFavorites");
    set(0xAC, "BrowserHome");
    set(0xAD, "VolumeMute");
    set(0xAE, "VolumeDown");
    set(0xAF, "VolumeUp");
    set(0xB0, "MediaNext");
    set(0xB1, "MediaPrev");
    set(0xB2, "MediaStop");
    set(0xB3, "MediaPlayPause");
    set(0xB4, "LaunchMail");
    set(0xB5, "LaunchMedia");
    set(0xB6, "LaunchApp1");
    set(0xB7, "LaunchApp2");
    set(0xBA, ";");
    set(0xBB, "=");
    set(0xBC, ",");
    set(0xBD, "-");
    set(0xBE, ".");
    set(0xBF, "/");
    set(0xC0, "`");
    set(0xDB, "[");
    set(0xDC, "\\");
    set(0xDD, "]");
    set(0xDE, "'");
    set(0xFA, "Play");
    set(0xFB, "Zoom");
    return names;
}

}  // namespace

const std::array<QString, 256>& KeyNameTable() {
    static const std::array<QString, 256> names = MakeKeyNames();
    return names;
}

int VirtualKeyFromName(const QString& name) {
    if (name.isEmpty()) return 0;
    const std::array<QString, 256>& names = KeyNameTable();
    for (int code = 0; code < 256; ++code) {
        if (!names[code].isEmpty() && names[code].compare(name, Qt::CaseInsensitive) == 0)
            return code;
    }
    return 0;
}

}  // namespace framework
