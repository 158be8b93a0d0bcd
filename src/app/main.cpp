#include "app/command_line.h"
#include "app/log.h"
#include "app/program_copy.h"
#include "app/startup.h"
#include "platform/memory.h"
#include "util/log_file.h"

int main(int argc, char** argv) {
    platform::ShareMemoryPools();
    // Help, version and a wrong command line write nothing (no log either).
    if (const std::optional<int> code =
            HandleCommandLine(argc, argv, QStringLiteral(R27_UPDATE_PUBLIC_KEY)))
        return *code;
    // The log is the user's (under their state folder), whichever build
    // writes it: the per-user install and its upgrades are in it too.
    InstallLogFile();
    KeepEngineBannerOutOfLog();
    if (const std::optional<int> code = RunTheBuildForThisUser(argv)) return *code;
    return framework::RunProgram(argc, argv, [] {
        auto program = std::make_unique<rg_startup_class>();
        // The build's key, and nothing at run time can change it.
        program->update_public_key = QStringLiteral(R27_UPDATE_PUBLIC_KEY);
        return program;
    });
}
