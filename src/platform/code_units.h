#pragma once
// Texts cut to the fixed number of UTF-16 code units that a system field
// holds (a tray tip, a balloon's title and text, a window's title).

#include <QString>

namespace platform {

/// text cut to at most limit UTF-16 code units without splitting a character:
/// a high surrogate whose pair would be cut off goes too, so the result may be
/// one unit shorter than limit. Texts within the limit come back unchanged.
inline QString CutToCodeUnits(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    QString cut = text.left(limit);
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut;
}

}  // namespace platform
