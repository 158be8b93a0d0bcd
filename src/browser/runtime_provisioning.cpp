// Runtime provisioning: the web engine's runtime installed when it is
// missing, and the loading page shown in every case.

#include <QFile>
#include <QUrl>

#include "browser/browser_window.h"
#include "browser/log.h"
#include "framework/message_box.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "util/program_files.h"

namespace {

constexpr QStringView kRuntimeMissing = u"支持库未安装!点<确定>开始安装!缩小不用管安装大约2分钟!";
constexpr QStringView kRuntimeMissingCaption = u"信息:";

// Written whole; made executable, since the system runs nothing without it.
void WriteInstaller(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {  // skipped silently
        qCWarning(LogBrowser) << "runtime installer not written:" << path << file.errorString();
        return;
    }
    file.write(bytes);
    file.close();
    platform::MakeExecutable(path);
}

}  // namespace

QString LoadingPageAddress(const QString& program_folder) {
    return QUrl::fromLocalFile(program_folder + QLatin1Char('/') +
                               program_files::kLoadingPage.toString())
        .toString();
}

void rg_LiuLanQiChuangKou::on_browser_window_created() {
    const bool present = runtime_present ? runtime_present() : framework::BrowserRuntimePresent();
    if (!present) {
        framework::ShowMessageBox(window(), kRuntimeMissing.toString(),
                                  kRuntimeMissingCaption.toString(), framework::MessageBoxType::Ok);
        const QByteArray bytes = installer_bytes ? installer_bytes(setup_resource) : QByteArray();
        const QString installer = platform::InProgramDirectory(
            program_files::kRuntimeInstallerBaseName.toString() + platform::ScriptExtension());
        if (!installer.isEmpty()) WriteInstaller(installer, bytes);
        qCWarning(LogBrowser) << "web engine runtime missing: its installer runs";
        // Not waited for; a failed start (no file written) is not reported.
        if (!platform::StartDetached(installer, {}))
            qCWarning(LogBrowser) << "runtime installer not started:" << installer;
    }
    // The control keeps the address until its engine can be created. The
    // loading page is also what the control falls back to when the web
    // application keeps bringing its renderer down.
    const QString loading_page = LoadingPageAddress(platform::ProgramDirectory());
    browser.renderer_fallback_address = loading_page;
    browser.navigate(loading_page);
}
