#include "app/command_line.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    if (const std::optional<int> code = HandleCommandLine(argc, argv)) return *code;
    RunFromUserCopyWhenNeeded(argv);
    return framework::RunProgram(argc, argv, [] { return std::make_unique<rg_startup_class>(); });
}
