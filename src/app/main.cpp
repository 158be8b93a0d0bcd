#include "app/startup.h"

int main(int argc, char** argv) {
    return framework::RunProgram(argc, argv, [] { return std::make_unique<rg_startup_class>(); });
}
