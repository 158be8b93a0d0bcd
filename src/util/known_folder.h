#pragma once
// Paths of the numbered special folders.

#include <QString>

/// The path of special folder number (1 "AppData" ... 38 "USERPROFILE" ...
/// 43 "软件安装目录"); numbers below 1 count as 1, above 43 as 43.
/// - 43 "软件安装目录": the program's folder, without a trailing separator.
/// - 37 "System32": the folder of the ComSpec environment value, the only
///   result with a trailing separator; empty when ComSpec is unset.
/// - any other: the environment variable of that name, looked up without
///   regard to ASCII case, when it is set and not empty; otherwise the
///   system's shell folder of that name (the machine's for names beginning
///   with "Common", the user's for the rest: 5 "Desktop", 21 "Startup",
///   38 "USERPROFILE" is the home folder, ...).
/// Empty when neither knows the folder.
QString SpecialFolder(int number);
