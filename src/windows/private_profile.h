#pragma once
// The settings file access the main window makes, with the meaning of the
// Windows private-profile functions: named sections of "key=value" lines,
// section and key names compared without regard to case, UTF-8 text. A line
// without "=" is no key, and a line "[name" without "]" is no section header.

#include <QString>

/// The value of key in section of the INI file at path, blanks around it
/// removed and one pair of enclosing double quotes taken off; empty when the
/// file, the section or the key is missing or the file cannot be read. Of
/// two equal keys in a section the first counts.
QString ReadProfileString(const QString& path, const QString& section, const QString& key);

/// Sets key in section of the INI file at path to value, adding the section
/// and the key when missing and creating the file when it does not exist.
/// Only that key's line is rewritten (its first line when the key repeats);
/// a missing key goes after the section's last line, a missing section at the
/// end of the file. Every other byte of the file stays as it was. The file is
/// replaced in one step (a crash leaves the old or the new file, never half
/// of one). False when it cannot be written, and also when the file exists
/// but cannot be read: writing then would throw its other content away.
/// False too for a key with "=" or a name or value with a line break, which
/// would write lines of their own.
bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value);
