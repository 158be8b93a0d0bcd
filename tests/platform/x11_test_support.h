#pragma once
// What the desktop tests need around the code under test: child processes
// (the window helper, private X servers), and a connection of the test's own
// to look at windows the way the window manager left them.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <vector>

namespace x11_test {

/// A child process with its stdin and stdout on pipes.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Starts argv[0] (a path) with the arguments; extra_fd, when not -1,
    /// stays open in the child under the same number.
    bool Start(const std::vector<std::string>& argv, int extra_fd = -1);
    /// One line of the child's stdout without the newline; empty on time-out.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    void Signal(int signal_number) const;
    /// Closes its stdin and waits for it to end, killing it when it lingers.
    void Finish();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
};

/// A window made by the helper program (tests/support/x11_window_helper) on
/// the current DISPLAY; the window goes away with the object.
class HelperWindow {
public:
    explicit HelperWindow(const std::vector<std::string>& options);
    xcb_window_t window() const { return window_; }
    pid_t pid() const { return child_.pid(); }
    /// Ends the helper and with it the window.
    void Close() { child_.Finish(); }

private:
    Child child_;
    xcb_window_t window_ = 0;
};

/// An Xvfb of the test's own, on a display number it picks itself.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::vector<std::string>& extra_args = {});
    ~PrivateXServer();
    bool started() const { return !display_.empty(); }
    /// ":N"
    const std::string& display() const { return display_; }
    void Signal(int signal_number) const { child_.Signal(signal_number); }
    /// Kills the server (no chance to say goodbye to its clients) and waits
    /// until it has ended.
    void Kill();

private:
    Child child_;
    std::string display_;
};

/// Sets an environment variable for the scope, restoring it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_;
};

/// The test's own connection, to look at and prepare windows.
class Inspector {
public:
    /// Connects to display, or to DISPLAY when display is empty.
    explicit Inspector(const std::string& display = {});
    ~Inspector();
    bool ok() const;
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t Atom(const char* name) const;
    /// 32-bit items of a property; empty when absent.
    std::vector<std::uint32_t> Items(xcb_window_t w, const char* property) const;
    bool HasState(xcb_window_t w, const char* state_atom) const;
    std::uint32_t WmState(xcb_window_t w) const;  // 0 when withdrawn
    bool Viewable(xcb_window_t w) const;
    xcb_window_t ActiveWindow() const;
    /// Asks the window manager to activate w, as a pager would.
    void Activate(xcb_window_t w) const;
    std::vector<xcb_window_t> Stacking() const;
    /// The client window's own rectangle on the root: left, top, right, bottom.
    std::vector<int> ClientRect(xcb_window_t w) const;

    /// A plain top-level window made on this connection.
    xcb_window_t CreateWindow(int x, int y, int w, int h, bool map, const std::string& title);
    void SetWindows(xcb_window_t w, const char* property, const std::vector<xcb_window_t>& ids);
    void Destroy(xcb_window_t w);
    void Sync() const;

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_visualid_t visual_ = 0;
};

}  // namespace x11_test
