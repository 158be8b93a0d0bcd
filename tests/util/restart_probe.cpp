// Stands in for the program in the restart test. Each start appends its
// process id to "pids" beside the executable; a start that finds the file
// "restart-once" there removes it and restarts, any other start just waits
// to be ended (at most two minutes, so a forgotten probe does not linger).
#include "platform/system.h"
#include "util/restart.h"

#include <QFile>

#include <chrono>
#include <thread>

int main() {
    const QString folder = platform::ProgramDirectory();
    QFile pids(folder + QStringLiteral("/pids"));
    if (!pids.open(QIODevice::WriteOnly | QIODevice::Append)) return 2;
    pids.write(QByteArray::number(platform::CurrentProcessId()) + '\n');
    pids.close();
    if (QFile::remove(folder + QStringLiteral("/restart-once"))) RestartSelf();
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
