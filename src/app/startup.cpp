#include "app/startup.h"

#include "app/launchers.h"
#include "app/log.h"
#include "app/program_copy.h"
#include "app/single_instance.h"
#include "app/update/update_download.h"
#include "app/update_manifest.h"
#include "framework/resources.h"
#include "net/http_request.h"
#include "net/program_proxy.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/program_image.h"
#include "util/environment_settings.h"
#include "util/program_files.h"

namespace {

constexpr QStringView kInstanceTag = u"QZRP27";
constexpr QStringView kAlreadyRunning = u"程序已在运行,如果实在找不到建议重启一下电脑!";
constexpr QStringView kManifestPath = u"/CL/CLconfig.txt";

void WriteLoadingPage(int resource) {
    const QByteArray bytes = framework::LoadResourceBytes(resource, framework::kResourceRcData);
    const QString path = platform::InProgramDirectory(program_files::kLoadingPage.toString());
    if (path.isEmpty()) return;
    // Rewritten only when it differs: what the last start wrote is kept.
    QByteArray present;
    if (platform::ReadRegularFile(path, &present) == platform::ReadResult::Read && present == bytes)
        return;
    QString error;
    if (!platform::WriteNewFile(path, bytes, platform::kTextMode, &error))  // skipped silently
        qCWarning(LogApp) << "loading page not written:" << path << error;
}

// Files of interrupted writes (the program killed, the machine switched
// off) in the folders the program writes to.
void RemoveLeftoverNewFiles() {
    for (const QString& folder : {platform::ProgramDirectory(), platform::UserProgramFolder(),
                                  platform::UserShellFolder(QStringLiteral("desktop")),
                                  platform::UserShellFolder(QStringLiteral("startup"))}) {
        if (folder.isEmpty()) continue;
        if (const int n = platform::RemoveLeftoverNewFiles(folder))
            qCInfo(LogApp) << "removed" << n << "files of interrupted writes in" << folder;
    }
}

// A manifest is a few hundred bytes. A larger body is no manifest, and it is
// not read further than this either.
constexpr qint64 kManifestBodyLimit = 1024 * 1024;

UpdateManifestRecord FetchManifest() {
    HttpRequestObject request;
    request.set_body_limit(kManifestBodyLimit);
    QString cookies;
    QString response_cookies;
    QString response_headers;
    UpdateManifestRecord manifest;
    const QString address =
        environment_settings::JoinAddress(environment_settings::UpdateServer(), kManifestPath);
    // The update server is reached as everything the program fetches is.
    const std::optional<ProxyServer> proxy =
        ProgramProxyFor(address, environment_settings::Proxy());
    manifest.text = HttpRequestText(
        address, 0, QString(), cookies, response_cookies, QString(), response_headers, std::nullopt,
        proxy ? proxy->address : QString(), proxy ? proxy->user : QString(),
        proxy ? proxy->password : QString(), &request);
    FillManifestFields(manifest);
    qCInfo(LogApp) << "update manifest: version" << manifest.version << "force"
                   << manifest.force_update << "->"
                   << (UpdateOffered(manifest) ? "update window" : "main window");
    return manifest;
}

}  // namespace

rg_startup_class::rg_startup_class() : loading_page_resource(resource_numbers::kLoadingPage) {}

bool rg_startup_class::start() {
    qCInfo(LogApp) << "start: version" << QString::fromUtf16(kOwnVersion) << "program"
                   << platform::ProgramPath() << "update server"
                   << environment_settings::UpdateServer() << "web application"
                   << environment_settings::WebAppServer() << "maintenance"
                   << environment_settings::MaintenanceServer() << "POS service"
                   << environment_settings::PosService();
    ensure_single_instance(kInstanceTag.toString(), kAlreadyRunning.toString());
    // An update cut short (the program killed, the machine switched off)
    // leaves its side file or the old program beside this one; only the
    // first instance may take them away, since a running update owns them.
    remove_update_leftovers();
    RemoveLeftoverNewFiles();
    RegisterMachineAutostart(LauncherTarget());
    WriteLoadingPage(loading_page_resource);
    const UpdateManifestRecord UpdateManifest = FetchManifest();
    KeepShortcuts(LauncherTarget());
    if (UpdateOffered(UpdateManifest)) {
        update_session = std::make_unique<UpdateSession>(
            UpdateManifest, UpdateFiles::OfThisProgram(), update_public_key);
        update_window = std::make_unique<rg_GengXinChuangKou>(*update_session, main_window);
        update_window->open_as_main_window();
    } else {
        if (after_engine_restart) main_window.engine_restarted_now();
        main_window.open_as_main_window();
        if (open_browser_window && main_window.is_open()) main_window.toggle_browser_window();
    }
    return true;
}
