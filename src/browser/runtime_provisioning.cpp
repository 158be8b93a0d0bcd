// Runtime provisioning: the web engine's runtime installed when it is
// missing, and the loading page shown in every case.

#include <QFile>

#include "browser/browser_window.h"
#include "browser/log.h"
#include "framework/message_box.h"
#include "platform/system.h"

namespace {

const QString kRuntimeMissing =
    QStringLiteral("支持库未安装!点<确定>开始安装!缩小不用管安装大约2分钟!");
const QString kRuntimeMissingCaption = QStringLiteral("信息:");
const QString kInstallerBaseName = QStringLiteral("EdgeSetup");
const QString kLoadingPageName = QStringLiteral("离线.html");

// Written whole; made executable, since the system runs nothing without it.
void WriteInstaller(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {  // skipped silently
        qCWarning(LogBrowser) << "runtime installer not written:" << path << file.errorString();
        return;
    }
    file.write(bytes);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
}

}  // namespace

void rg_LiuLanQiChuangKou::on_browser_window_created() {
    const QString folder = platform::ProgramDirectory();
    const bool present = runtime_present ? runtime_present() : framework::BrowserRuntimePresent();
    if (!present) {
        framework::ShowMessageBox(window(), kRuntimeMissing, kRuntimeMissingCaption,
                                  framework::MessageBoxType::Ok);
        const QByteArray bytes = installer_bytes ? installer_bytes(setup_resource) : QByteArray();
        const QString installer =
            folder + platform::PathSeparator() + kInstallerBaseName + platform::ScriptExtension();
        if (!folder.isEmpty()) WriteInstaller(installer, bytes);
        qCWarning(LogBrowser) << "web engine runtime missing: its installer runs";
        // Not waited for; a failed start (no file written) is not reported.
        if (!platform::StartDetached(installer, {}))
            qCWarning(LogBrowser) << "runtime installer not started:" << installer;
    }
    // The control keeps the address until its engine can be created.
    browser.navigate(QStringLiteral("file://") + folder + QStringLiteral("/") + kLoadingPageName);
}
