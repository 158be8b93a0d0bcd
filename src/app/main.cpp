#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/command_line.h"
#include "app/log.h"
#include "app/program_copy.h"
#include "app/startup.h"
#include "platform/desktop.h"
#include "platform/memory.h"
#include "util/log_file.h"

namespace {

// The logo's place, the windows kept above the others and the POS window
// scan are X11's; a Wayland session gives them through Xwayland, so the
// toolkit is kept off its Wayland platform unless QT_QPA_PLATFORM names a
// platform. It is told on its command line rather than in the environment,
// which the programs this one starts (a browser) inherit. True when the
// program is to run on an X display.
bool ChooseX11(int* argc, char*** argv) {
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) return chosen.startsWith("xcb");
    // The toolkit keeps argc and argv for the whole run.
    static std::vector<char*> arguments;
    static char platform_option[] = "-platform";
    static char xcb[] = "xcb";
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, {platform_option, xcb});
    arguments.push_back(nullptr);
    *argc += 2;
    *argv = arguments.data();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ShareMemoryPools();
    // Help, version and a wrong command line write nothing (no log either).
    StartOptions options;
    if (const std::optional<int> code =
            HandleCommandLine(argc, argv, QStringLiteral(R27_UPDATE_PUBLIC_KEY), &options))
        return *code;
    // The per-user copy is run with the program's own arguments, and decides
    // anew.
    char** const own_arguments = argv;
    // Without an X display the program can show nothing: it says so and
    // ends before it writes anything.
    if (ChooseX11(&argc, &argv) && !platform::XDisplayAnswers()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "r27-desktop: no X display to run on (DISPLAY=%s)\n",
                     display && *display ? display : "unset");
        return 1;
    }
    // The log is the user's (under their state folder), whichever build
    // writes it: the per-user install and its upgrades are in it too.
    InstallLogFile();
    KeepEngineBannerOutOfLog();
    if (const std::optional<int> code = RunTheBuildForThisUser(own_arguments)) return *code;
    return framework::RunProgram(argc, argv, [options] {
        auto program = std::make_unique<rg_startup_class>();
        program->open_browser_window = options.open_browser;
        program->after_engine_restart = options.after_engine_restart;
        // The build's key, and nothing at run time can change it.
        program->update_public_key = QStringLiteral(R27_UPDATE_PUBLIC_KEY);
        return program;
    });
}
