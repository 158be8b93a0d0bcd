#pragma once
// The settings file access the main window makes, with the meaning of the
// Windows private-profile functions: named sections of "key=value" lines,
// section and key names compared without regard to ASCII case, UTF-8 text.

#include <QString>

/// The value of key in section of the INI file at path, blanks around it
/// removed and one pair of enclosing double quotes taken off; empty when the
/// file, the section or the key is missing or the file cannot be read. Of
/// two equal keys in a section the first counts.
QString ReadProfileString(const QString& path, const QString& section, const QString& key);

/// Sets key in section of the INI file at path to value, adding the section
/// and the key when missing and creating the file when it does not exist.
/// Every other section and key of the file keeps its value. The file is
/// replaced in one step (a crash leaves the old or the new file, never half
/// of one). False when it cannot be written, and also when the file exists
/// but cannot be read: writing then would throw its other content away; false
/// too, with nothing written, for texts that would start lines of their own:
/// a line break or U+0000 in any of the three, "]" in the section, "=" in the
/// key or a key that begins with "[", ";" or "#".
bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value);
