#pragma once
// Runs the built program as a user would: copied into an empty temporary
// program folder, with HOME and the XDG folders pointing into a temporary
// home and a private XDG_RUNTIME_DIR (so its instance lock is its own).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace test_support {

/// Path of the built r27-desktop and of the simulator.
QString BuiltProgramPath();
QString SimulatorPath();

/// A loopback port that nothing listens on (connections are refused at once).
int RefusedPort();

class ProgramFolder {
public:
    /// folder_name: the program folder's name inside the temporary root, so a
    /// test can give it blanks, Chinese characters or quotes.
    explicit ProgramFolder(const QString& folder_name = QStringLiteral("program"));
    ~ProgramFolder();

    QString root() const { return root_.path(); }
    QString program_dir() const { return program_dir_; }
    QString program_path() const { return program_dir_ + QStringLiteral("/r27-desktop"); }
    QString home() const { return home_; }
    QString config_home() const { return home_ + QStringLiteral("/.config"); }
    QString desktop_dir() const { return home_ + QStringLiteral("/Desktop"); }
    QString autostart_dir() const { return config_home() + QStringLiteral("/autostart"); }
    QString runtime_dir() const { return runtime_dir_; }
    /// The first folder of XDG_CONFIG_DIRS, and the machine-wide autostart
    /// folder in it.
    QString system_config_dir() const { return root_.path() + QStringLiteral("/etc-xdg"); }
    QString system_autostart_dir() const {
        return system_config_dir() + QStringLiteral("/autostart");
    }
    QString log_file() const {
        return home_ + QStringLiteral("/.local/state/r27-desktop/r27-desktop.log");
    }

    /// Sets an environment variable for the processes started from now on.
    void set_env(const QString& name, const QString& value);
    /// Leaves an environment variable out for the processes started from now on.
    void unset_env(const QString& name);
    QProcessEnvironment environment() const { return env_; }

    /// Starts the program (or another executable) with the folder's environment;
    /// the process is owned by the folder and killed when it ends.
    QProcess* start(const QStringList& arguments = {});
    QProcess* start_program(const QString& path, const QStringList& arguments = {});

    /// Waits until a visible top-level window with exactly this title exists
    /// (optionally of this process); its X window id, or 0 after the time-out.
    static quint64 WaitForWindow(const QString& title, int timeout_ms, qint64 pid = 0);
    /// Window ids of visible windows with exactly this title, now.
    static std::vector<quint64> FindWindows(const QString& title, qint64 pid = 0);

private:
    QTemporaryDir root_;
    QString program_dir_;
    QString home_;
    QString runtime_dir_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

/// Runs a command and returns its standard output (trimmed); empty on failure.
QString RunCommand(const QString& program, const QStringList& arguments, int timeout_ms = 10000);

/// Reads a whole file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString& path);

}  // namespace test_support
