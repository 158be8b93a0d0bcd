#include <map>

#include "framework/menu.h"

namespace framework {

namespace {

// Qt tells the number pad's keys apart by a modifier.
int Keypad(Qt::Key key) { return static_cast<int>(key) | static_cast<int>(Qt::KeypadModifier); }

}  // namespace

// Long only as a table is: the runs of digits, letters and function keys,
// then one row per other key.
int QtKeyFromVirtualKey(int vk) {
    if (vk >= 0x30 && vk <= 0x39) return Qt::Key_0 + (vk - 0x30);
    if (vk >= 0x41 && vk <= 0x5A) return Qt::Key_A + (vk - 0x41);
    if (vk >= 0x60 && vk <= 0x69) return Keypad(static_cast<Qt::Key>(Qt::Key_0 + (vk - 0x60)));
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    static const std::map<int, int> keys{
        {0x03, static_cast<int>(Qt::Key_Cancel)},
        {0x08, static_cast<int>(Qt::Key_Backspace)},
        {0x09, static_cast<int>(Qt::Key_Tab)},
        {0x0C, static_cast<int>(Qt::Key_Clear)},
        {0x0D, static_cast<int>(Qt::Key_Return)},
        {0x10, static_cast<int>(Qt::Key_Shift)},
        {0xA0, static_cast<int>(Qt::Key_Shift)},
        {0xA1, static_cast<int>(Qt::Key_Shift)},
        {0x11, static_cast<int>(Qt::Key_Control)},
        {0xA2, static_cast<int>(Qt::Key_Control)},
        {0xA3, static_cast<int>(Qt::Key_Control)},
        {0x12, static_cast<int>(Qt::Key_Alt)},
        {0xA4, static_cast<int>(Qt::Key_Alt)},
        {0xA5, static_cast<int>(Qt::Key_Alt)},
        {0x13, static_cast<int>(Qt::Key_Pause)},
        {0x14, static_cast<int>(Qt::Key_CapsLock)},
        {0x1B, static_cast<int>(Qt::Key_Escape)},
        {0x20, static_cast<int>(Qt::Key_Space)},
        {0x21, static_cast<int>(Qt::Key_PageUp)},
        {0x22, static_cast<int>(Qt::Key_PageDown)},
        {0x23, static_cast<int>(Qt::Key_End)},
        {0x24, static_cast<int>(Qt::Key_Home)},
        {0x25, static_cast<int>(Qt::Key_Left)},
        {0x26, static_cast<int>(Qt::Key_Up)},
        {0x27, static_cast<int>(Qt::Key_Right)},
        {0x28, static_cast<int>(Qt::Key_Down)},
        {0x29, static_cast<int>(Qt::Key_Select)},
        {0x2A, static_cast<int>(Qt::Key_Printer)},
        {0x2B, static_cast<int>(Qt::Key_Execute)},
        {0x2C, static_cast<int>(Qt::Key_Print)},
        {0x2D, static_cast<int>(Qt::Key_Insert)},
        {0x2E, static_cast<int>(Qt::Key_Delete)},
        {0x2F, static_cast<int>(Qt::Key_Help)},
        {0x5B, static_cast<int>(Qt::Key_Super_L)},
        {0x5C, static_cast<int>(Qt::Key_Super_R)},
        {0x5D, static_cast<int>(Qt::Key_Menu)},
        {0x5F, static_cast<int>(Qt::Key_Sleep)},
        {0x6A, Keypad(Qt::Key_Asterisk)},
        {0x6B, Keypad(Qt::Key_Plus)},
        {0x6C, Keypad(Qt::Key_Comma)},
        {0x6D, Keypad(Qt::Key_Minus)},
        {0x6E, Keypad(Qt::Key_Period)},
        {0x6F, Keypad(Qt::Key_Slash)},
        {0x90, static_cast<int>(Qt::Key_NumLock)},
        {0x91, static_cast<int>(Qt::Key_ScrollLock)},
        {0xA6, static_cast<int>(Qt::Key_Back)},
        {0xA7, static_cast<int>(Qt::Key_Forward)},
        {0xA8, static_cast<int>(Qt::Key_Refresh)},
        {0xA9, static_cast<int>(Qt::Key_Stop)},
        {0xAA, static_cast<int>(Qt::Key_Search)},
        {0xAB, static_cast<int>(Qt::Key_Favorites)},
        {0xAC, static_cast<int>(Qt::Key_HomePage)},
        {0xAD, static_cast<int>(Qt::Key_VolumeMute)},
        {0xAE, static_cast<int>(Qt::Key_VolumeDown)},
        {0xAF, static_cast<int>(Qt::Key_VolumeUp)},
        {0xB0, static_cast<int>(Qt::Key_MediaNext)},
        {0xB1, static_cast<int>(Qt::Key_MediaPrevious)},
        {0xB2, static_cast<int>(Qt::Key_MediaStop)},
        {0xB3, static_cast<int>(Qt::Key_MediaTogglePlayPause)},
        {0xB4, static_cast<int>(Qt::Key_LaunchMail)},
        {0xB5, static_cast<int>(Qt::Key_LaunchMedia)},
        {0xB6, static_cast<int>(Qt::Key_Launch0)},
        {0xB7, static_cast<int>(Qt::Key_Launch1)},
        {0xBA, static_cast<int>(Qt::Key_Semicolon)},
        {0xBB, static_cast<int>(Qt::Key_Equal)},
        {0xBC, static_cast<int>(Qt::Key_Comma)},
        {0xBD, static_cast<int>(Qt::Key_Minus)},
        {0xBE, static_cast<int>(Qt::Key_Period)},
        {0xBF, static_cast<int>(Qt::Key_Slash)},
        {0xC0, static_cast<int>(Qt::Key_QuoteLeft)},
        {0xDB, static_cast<int>(Qt::Key_BracketLeft)},
        {0xDC, static_cast<int>(Qt::Key_Backslash)},
        {0xDD, static_cast<int>(Qt::Key_BracketRight)},
        {0xDE, static_cast<int>(Qt::Key_Apostrophe)},
        {0xFA, static_cast<int>(Qt::Key_Play)},
        {0xFB, static_cast<int>(Qt::Key_Zoom)},
    };
    const auto found = keys.find(vk);
    return found == keys.end() ? 0 : found->second;
}

}  // namespace framework
