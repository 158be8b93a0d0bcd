// Stands in for the program in the restart test. Each start appends its
// process id to the file named by R27_PROBE_PIDS, else to "pids" beside the
// executable. Started with the argument "restart" it restarts; the fresh
// copy is started without arguments and just waits to be ended (at most two
// minutes, so a forgotten probe does not linger).
#include <QFile>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "util/restart.h"

int main(int argc, char** argv) {
    QString pids_path = qEnvironmentVariable("R27_PROBE_PIDS");
    if (pids_path.isEmpty()) pids_path = platform::ProgramDirectory() + QStringLiteral("/pids");
    QFile pids(pids_path);
    if (!pids.open(QIODevice::WriteOnly | QIODevice::Append)) return 2;
    pids.write(QByteArray::number(platform::CurrentProcessId()) + '\n');
    pids.close();
    if (argc > 1 && std::strcmp(argv[1], "restart") == 0) {
        RestartSelf();
        return 3;  // the restart did nothing: the program went on
    }
    // Restarts with two arguments, which the fresh copy records.
    if (argc > 1 && std::strcmp(argv[1], "restart-with-arguments") == 0) {
        RestartSelf({QStringLiteral("--open-browser"), QStringLiteral("a 'b' $HOME \"c\"")});
        return 3;
    }
    // Started with other arguments: they are recorded, one a line.
    if (argc > 1) {
        QFile args(pids_path + QStringLiteral(".args"));
        if (!args.open(QIODevice::WriteOnly)) return 2;
        for (int i = 1; i < argc; ++i) args.write(QByteArray(argv[i]) + '\n');
    }
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
