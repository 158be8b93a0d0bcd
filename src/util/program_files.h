#pragma once
// The program's own files: those it keeps in its folder, beside itself, and
// those compiled into it as resources (src/resources/resources.qrc files them
// under the numbers below).

#include <QStringView>

/// The names of the files in the program's folder.
namespace program_files {

/// The loading page, written from its resource at each start and shown until
/// the web application is.
inline constexpr QStringView kLoadingPage = u"离线.html";
/// The settings file (windows/private_profile reads and writes it).
inline constexpr QStringView kSettingsFile = u"Mconfig.ini";
/// The script that restarts the program; the system's script extension
/// (platform::ScriptExtension(), ".sh") follows.
inline constexpr QStringView kRestartScriptBaseName = u"Restart";
/// The web engine runtime's installer, written from its resource when the
/// runtime is missing; the system's script extension follows.
inline constexpr QStringView kRuntimeInstallerBaseName = u"EdgeSetup";
/// The old program while an update replaces it; the system's executable
/// extension (platform::ExecutableExtension(), none) follows.
inline constexpr QStringView kOldProgramBaseName = u"更新程序";
/// Follows the program's file name in the side file an update downloads the
/// new program into ("r27-desktop.download").
inline constexpr QStringView kDownloadSuffix = u".download";

}  // namespace program_files

/// The numbers of the resources compiled into the program.
namespace resource_numbers {

/// The program's icon (type icon).
inline constexpr int kProgramIcon = 100;
/// The loading page's bytes (raw data), written as program_files::kLoadingPage.
inline constexpr int kLoadingPage = 500;
/// The main window's background picture (raw data).
inline constexpr int kLogo = 501;
/// The tray icon (type icon), also the icon of the browser windows.
inline constexpr int kTrayIcon = 502;
/// The payment window's icon (type icon).
inline constexpr int kPaymentIcon = 503;
/// The web engine runtime's installer (raw data), written as
/// program_files::kRuntimeInstallerBaseName.
inline constexpr int kRuntimeInstaller = 504;

}  // namespace resource_numbers
