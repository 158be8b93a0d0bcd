// Runtime provisioning: the web engine's runtime installed when it is
// missing, and the loading page shown in every case.

#include "browser/browser_window.h"
#include "browser/log.h"
#include "framework/application.h"
#include "framework/message_box.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "util/program_files.h"

namespace {

constexpr QStringView kRuntimeMissing = u"支持库未安装!点<确定>开始安装!缩小不用管安装大约2分钟!";
constexpr QStringView kRuntimeMissingCaption = u"信息:";

// Written whole and run through the descriptor it was written with: an
// installer that could not be written, or one another user put under its
// name, never runs.
void WriteAndRunInstaller(const QString& path, const QByteArray& bytes) {
    platform::NewFile file(path, platform::kProgramMode);
    if (!file.open() || !file.write(bytes) || !file.commit(true)) {  // skipped silently
        qCWarning(LogBrowser) << "runtime installer not written, so not run:" << path
                              << file.error();
        return;
    }
    qCWarning(LogBrowser) << "web engine runtime missing: its installer runs";
    // Not waited for.
    if (!platform::RunShellScriptFileDetached(file.descriptor(), path))
        qCWarning(LogBrowser) << "runtime installer not started:" << path;
}

}  // namespace

QString LoadingPageAddress(const QString& program_folder) {
    return platform::LocalFileAddress(program_folder + QLatin1Char('/') +
                                      program_files::kLoadingPage.toString());
}

void rg_LiuLanQiChuangKou::on_browser_window_created() {
    const bool present = runtime_present ? runtime_present() : framework::BrowserRuntimePresent();
    if (!present) {
        const int answer = framework::ShowMessageBox(window(), kRuntimeMissing.toString(),
                                                     kRuntimeMissingCaption.toString(),
                                                     framework::MessageBoxType::Ok);
        // The box went with the window: the session is ending.
        if (answer == framework::kMessageBoxNone && !window()) return;
        const QByteArray bytes = installer_bytes ? installer_bytes(setup_resource) : QByteArray();
        const QString installer = platform::InProgramDirectory(
            program_files::kRuntimeInstallerBaseName.toString() + platform::ScriptExtension());
        // The box stays while the session ends; then nothing is installed.
        if (framework::SessionEnding())
            qCWarning(LogBrowser) << "web engine runtime missing; the program is ending, so its "
                                     "installer is not run";
        else if (!installer.isEmpty())
            WriteAndRunInstaller(installer, bytes);
    }
    // The control keeps the address until its engine can be created. The
    // loading page is also what the control falls back to when the web
    // application keeps bringing its renderer down.
    const QString loading_page = LoadingPageAddress(platform::ProgramDirectory());
    browser.renderer_fallback_address = loading_page;
    browser.navigate(loading_page);
}
