#include "app/startup.h"

#include "app/log.h"
#include "app/single_instance.h"
#include "app/update_manifest.h"
#include "framework/resources.h"
#include "net/http_request.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "util/settings.h"

#include <QFile>

namespace {

constexpr QStringView kInstanceTag = u"QZRP27";
constexpr QStringView kAlreadyRunning = u"程序已在运行,如果实在找不到建议重启一下电脑!";
constexpr QStringView kManifestPath = u"/CL/CLconfig.txt";
constexpr QStringView kShortcutName = u"Halvane体彩G3";
constexpr QStringView kObsoleteShortcutName = u"Halvane体彩兑奖G3";

QString WithoutLastExtension(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file_name.left(dot) : file_name;
}

void WriteLoadingPage(int resource) {
    const QByteArray bytes = framework::LoadResourceBytes(resource, framework::kResourceRcData);
    const QString path = platform::InProgramDirectory(QStringLiteral("离线.html"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {  // skipped silently
        qCWarning(LogApp) << "loading page not written:" << path << file.errorString();
        return;
    }
    file.write(bytes);
}

void FetchManifest() {
    UpdateManifest.text = HttpRequestText(settings::UpdateServer() + kManifestPath.toString(), 0);
    FillManifestFields(UpdateManifest);
    qCInfo(LogApp) << "update manifest: version" << UpdateManifest.version << "force"
                   << UpdateManifest.force_update << "->"
                   << (UpdateOffered(UpdateManifest) ? "update window" : "main window");
}

void KeepShortcuts() {
    const QString target = platform::ProgramPath();
    const QString desktop = platform::UserShellFolder(QStringLiteral("desktop"));
    const QString startup = platform::UserShellFolder(QStringLiteral("startup"));
    const QString ext = platform::ShortcutExtension();
    const QChar sep = platform::PathSeparator();
    const auto keep = [&](const QString& folder) {
        const QString shortcut = folder + sep + kShortcutName.toString() + ext;
        if (!folder.isEmpty() && !platform::CreateShortcut(shortcut, target))
            qCWarning(LogApp) << "shortcut not written:" << shortcut;
    };
    keep(desktop);
    keep(startup);
    if (!desktop.isEmpty()) QFile::remove(desktop + sep + kObsoleteShortcutName.toString() + ext);
}

}  // namespace

rg_startup_class::rg_startup_class() : update_window(main_window), loading_page_resource(500) {}

bool rg_startup_class::start() {
    qCInfo(LogApp) << "start: version" << QString::fromUtf16(kOwnVersion) << "program"
                   << platform::ProgramPath() << "update server" << settings::UpdateServer()
                   << "web application" << settings::WebAppServer() << "maintenance"
                   << settings::MaintenanceServer() << "POS service" << settings::PosService();
    ensure_single_instance(kInstanceTag.toString(), kAlreadyRunning.toString());
    if (!platform::RegisterAutostart(WithoutLastExtension(platform::ProgramFileName()),
                                     platform::ProgramPath()))
        qCInfo(LogApp) << "system autostart entry not written (needs root)";
    WriteLoadingPage(loading_page_resource);
    FetchManifest();
    KeepShortcuts();
    if (UpdateOffered(UpdateManifest)) {
        update_window.open_as_main_window();
    } else {
        main_window.open_as_main_window();
    }
    return true;
}
