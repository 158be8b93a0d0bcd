#include "program_folder.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "wait.h"

namespace test_support {

QString BuiltProgramPath() { return QStringLiteral(R27_PROGRAM_PATH); }
QString SimulatorPath() { return QStringLiteral(R27_SIMULATOR_PATH); }

int RefusedPort() {
    // Bind a port, read its number and close it again: nobody listens there
    // afterwards, so a connection is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

ProgramFolder::ProgramFolder(const QString& folder_name) {
    program_dir_ = root_.path() + QLatin1Char('/') + folder_name;
    home_ = root_.path() + QStringLiteral("/home");
    runtime_dir_ = root_.path() + QStringLiteral("/runtime");
    QDir().mkpath(program_dir_);
    QDir().mkpath(home_);
    QDir().mkpath(runtime_dir_);
    QFile::setPermissions(runtime_dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The program as it is shipped: the one executable, which carries its
    // web engine module.
    QFile::copy(BuiltProgramPath(), program_path());

    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("HOME"), home_);
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home());
    env_.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/.local/share"));
    env_.insert(QStringLiteral("XDG_CACHE_HOME"), home_ + QStringLiteral("/.cache"));
    env_.insert(QStringLiteral("XDG_STATE_HOME"), home_ + QStringLiteral("/.local/state"));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_);
    // The machine-wide autostart folder (written when the program runs as
    // root, as the tests do here) lies inside the temporary tree.
    env_.insert(QStringLiteral("XDG_CONFIG_DIRS"), system_config_dir());
    // The peers default to the simulator's fixed ports; a test that wants one
    // points the setting at its own server. Unset, they are refused at once.
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(RefusedPort());
    env_.insert(QStringLiteral("R27_UPDATE_SERVER"), refused);
    env_.insert(QStringLiteral("R27_WEBAPP_SERVER"), refused);
    env_.insert(QStringLiteral("R27_MAINTENANCE_SERVER"), refused);
    env_.insert(QStringLiteral("R27_POS_SERVICE"), refused);
}

ProgramFolder::~ProgramFolder() {
    for (auto& p : processes_) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Processes the program started itself (a restart, a hand-over) are not
    // our children; end whatever still runs from this folder.
    RunCommand(QStringLiteral("pkill"),
               {QStringLiteral("-KILL"), QStringLiteral("-f"), root_.path()});
    // A test may have made parts of the tree read-only.
    RunCommand(QStringLiteral("chmod"),
               {QStringLiteral("-R"), QStringLiteral("u+rwx"), root_.path()});
}

void ProgramFolder::set_env(const QString& name, const QString& value) { env_.insert(name, value); }

void ProgramFolder::unset_env(const QString& name) { env_.remove(name); }

QProcess* ProgramFolder::start(const QStringList& arguments) {
    return start_program(program_path(), arguments);
}

QProcess* ProgramFolder::start_program(const QString& path, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    process->setWorkingDirectory(home_);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(path, arguments);
    process->waitForStarted(5000);
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

std::vector<quint64> ProgramFolder::FindWindows(const QString& title, qint64 pid) {
    QStringList args{QStringLiteral("search"), QStringLiteral("--all"),
                     QStringLiteral("--onlyvisible")};
    if (pid > 0) args << QStringLiteral("--pid") << QString::number(pid);
    args << QStringLiteral("--name")
         << QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    std::vector<quint64> ids;
    for (const QString& line :
         RunCommand(QStringLiteral("xdotool"), args, 5000).split(QLatin1Char('\n'))) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok) ids.push_back(id);
    }
    return ids;
}

quint64 ProgramFolder::WaitForWindow(const QString& title, int timeout_ms, qint64 pid) {
    quint64 found = 0;
    PollUntil(
        [&] {
            const std::vector<quint64> ids = FindWindows(title, pid);
            if (!ids.empty()) found = ids.front();
            return found != 0;
        },
        timeout_ms);
    return found;
}

QString RunCommand(const QString& program, const QStringList& arguments, int timeout_ms) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

}  // namespace test_support
