#pragma once
// Process start-up and the message loop of the form framework.

#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QApplication;

namespace framework {

class Form;

/// An error of the framework's own kind: a code and a description. An error
/// that escapes the start routine is reported with both.
class Error : public std::exception {
public:
    Error(int code, QString description);
    int code() const { return code_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return "framework::Error"; }

private:
    int code_;
    QString description_;
};

/// The program object's interface: constructed after the process is set up,
/// its start routine runs once on the UI thread before the message loop.
class Program {
public:
    virtual ~Program() = default;
    virtual bool start() = 0;
};

/// Sets the process up, constructs the program object with make_program, calls
/// its start routine and runs the message loop for as long as the application
/// has a main window. Returns the process's exit code: 0 normally, -1 after an
/// error escaped the start routine (it is shown in a message box first).
int RunProgram(int argc, char** argv,
               const std::function<std::unique_ptr<Program>()>& make_program);

/// The display scale factor: the larger of 1 and the primary screen's
/// vertical DPI / 96, computed once at start.
double ScaleFactor();
/// A designed size or position multiplied by the scale factor, rounded by
/// adding 0.5 and truncating.
int Scaled(int designed);

/// True once the session has asked the program to end (SIGTERM, SIGHUP,
/// SIGINT): what would outlive the program is not started any more.
bool SessionEnding();

/// The form whose window is the application's main window, or nullptr. The
/// message loop ends when that window is destroyed.
Form* MainForm();

namespace detail {
void SetMainForm(Form* form);
void MainWindowDestroyed(Form* form);
}  // namespace detail

}  // namespace framework
