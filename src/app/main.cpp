#include "app/startup.h"
#include "util/log_file.h"

int main(int argc, char** argv) {
    InstallLogFile();
    return framework::RunProgram(argc, argv, [] { return std::make_unique<rg_startup_class>(); });
}
