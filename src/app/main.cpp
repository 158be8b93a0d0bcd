#include "app/startup.h"
#include "util/log_file.h"

int main(int argc, char** argv) {
    InstallLogFile();
    return framework::RunProgram(argc, argv, [] {
        auto program = std::make_unique<rg_startup_class>();
        // The build's key, and nothing at run time can change it.
        program->update_window.require_signature(QStringLiteral(R27_UPDATE_PUBLIC_KEY));
        return program;
    });
}
