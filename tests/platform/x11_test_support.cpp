/*
 * Starts helper processes and reads or prepares X windows over a separate xcb connection, so that
 * a test can compare its own view with that of the code under test. Child owns the process and its
 * pipes; the window helper and the X server are both run through it and report a window id or a
 * display number as text. Finishing a child closes its stdin, waits, and kills it if needed, so no
 * process is left unreaped. Inspector checks for a usable connection through ok(), and its changes
 * end with a round trip to the server.
 */
#include "x11_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace x11_test {

using namespace std::chrono_literals;

Child::~Child() { Finish(); }

bool Child::Start(const std::vector<std::string>& argv, int extra_fd) {
    int in[2], out[2];
    // Close-on-exec matters here: the child must not keep the write end of its own stdin, or it
    // would never see the end of input when the parent closes its side.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // The pointers refer to the strings in argv, and execv needs the null at the end. The list is
    // built before the fork, so the child allocates nothing.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes must not leave its X server behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // dup2 clears close-on-exec on the new descriptor, so only these two copies of the pipes
        // survive execv.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Clearing the flag after the fork affects the child alone; the parent's descriptor stays
        // close-on-exec.
        if (extra_fd >= 0) fcntl(extra_fd, F_SETFD, 0);
        execv(args[0], args.data());
        // Reached only when execv fails. Start has no word of it and returns true; the caller
        // notices by ReadLine meeting the end of output. _exit skips the exit handlers inherited
        // from the test.
        _exit(127);
    }
    // The parent drops the child's ends, or reading stdout would never report the end. This also
    // runs after a failed fork, which leaves just the other two to close.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    pid_ = pid;
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    return true;
}

// Reads one byte at a time, so nothing beyond the newline is taken from the next call. The
// deadline covers the whole line: with a limit of 5000 ms and 1200 used, the next poll waits at
// most 3800.
std::string Child::ReadLine(std::chrono::milliseconds limit) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (stdout_fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{stdout_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char ch;
        // At the end of output or on an error, an unfinished line is dropped. An empty result can
        // therefore also mean an empty line or a child that has ended.
        if (read(stdout_fd_, &ch, 1) != 1) return {};
        if (ch == '\n') return line;
        line += ch;
    }
    return {};
}

void Child::Signal(int signal_number) const {
    // The check matters because kill with -1 would signal every process the user may signal.
    if (pid_ > 0) kill(pid_, signal_number);
}

// Closing stdin tells the child to end. It then gets 200 looks 5 ms apart, about a second, before
// SIGKILL. Resetting the fields makes a second call harmless, as when the destructor follows an
// explicit Finish.
void Child::Finish() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    if (pid_ > 0) {
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(5ms);
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    if (stdout_fd_ >= 0) close(stdout_fd_);
    stdout_fd_ = -1;
}

// The helper's first line must be the window id in decimal. If the constructor throws, child_ is
// still destroyed and ends the helper.
HelperWindow::HelperWindow(const std::vector<std::string>& options) {
    std::vector<std::string> argv{X11_WINDOW_HELPER};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!child_.Start(argv)) throw std::runtime_error("cannot start the window helper");
    const std::string line = child_.ReadLine();
    if (line.empty()) throw std::runtime_error("the window helper made no window");
    window_ = static_cast<xcb_window_t>(std::stoul(line));
}

// Any failure leaves display_ empty, which is how started() reports it; nothing is thrown.
PrivateXServer::PrivateXServer(const std::vector<std::string>& extra_args) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    // Xvfb picks a free display itself and writes its number to the fd.
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]),
                                  "-screen",       "0",          "800x600x24",
                                  "-nolisten",     "tcp"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    const bool started = child_.Start(argv, ready[1]);
    // With the parent's write end closed, a server that dies early gives an end of file instead of
    // a full wait. Each byte may take up to 10 seconds; "99" and a newline become ":99".
    close(ready[1]);
    if (started) {
        std::string number;
        pollfd p{ready[0], POLLIN, 0};
        char ch;
        while (poll(&p, 1, 10000) > 0 && read(ready[0], &ch, 1) == 1 && ch != '\n') number += ch;
        if (!number.empty()) display_ = ":" + number;
    }
    close(ready[0]);
}

PrivateXServer::~PrivateXServer() {
    // Asked to end, the server removes its socket and lock file itself.
    child_.Signal(SIGTERM);
    child_.Finish();
}

// display_ keeps its value, so started() remains true after the kill.
void PrivateXServer::Kill() {
    child_.Signal(SIGKILL);
    child_.Finish();
    // A killed server leaves its socket and lock file behind. They are left
    // to the next server that takes the number (a lock whose process is gone
    // is stale to it, and it replaces the socket): once this one has ended,
    // a server of a test running beside may already have taken the number,
    // and removing the files then would cut that server off its clients.
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. A null
    // value unsets the variable.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

Inspector::Inspector(const std::string& display) {
    // xcb_connect returns an object even on failure, so the destructor can always disconnect it.
    // root_ then stays 0.
    c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    visual_ = s->root_visual;
}

Inspector::~Inspector() { xcb_disconnect(c_); }

bool Inspector::ok() const { return !xcb_connection_has_error(c_) && root_ != 0; }

xcb_atom_t Inspector::Atom(const char* name) const {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

std::vector<std::uint32_t> Inspector::Items(xcb_window_t w, const char* property) const {
    std::vector<std::uint32_t> items;
    // The length limit counts 32-bit units, while the value length is in bytes, hence the division
    // by 4. An absent property has format 0 and gives an empty list.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    if (r && r->format == 32) {
        const auto* p = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        items.assign(p, p + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return items;
}

bool Inspector::HasState(xcb_window_t w, const char* state_atom) const {
    const xcb_atom_t a = Atom(state_atom);
    for (std::uint32_t s : Items(w, "_NET_WM_STATE")) {
        if (s == a) return true;
    }
    return false;
}

std::uint32_t Inspector::WmState(xcb_window_t w) const {
    const auto items = Items(w, "WM_STATE");
    return items.empty() ? 0 : items[0];
}

bool Inspector::Viewable(xcb_window_t w) const {
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    // Viewable needs every ancestor mapped too, so a mapped window inside an unmapped frame gives
    // false.
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return viewable;
}

xcb_window_t Inspector::ActiveWindow() const {
    const auto items = Items(root_, "_NET_ACTIVE_WINDOW");
    return items.empty() ? 0 : items[0];
}

void Inspector::Activate(xcb_window_t w) const {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom("_NET_ACTIVE_WINDOW");
    e.data.data32[0] = 2;  // source: pager
    // The message goes to the root with the substructure masks, which is where a window manager
    // listens for such requests.
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    Sync();
}

std::vector<xcb_window_t> Inspector::Stacking() const {
    const auto items = Items(root_, "_NET_CLIENT_LIST_STACKING");
    return {items.begin(), items.end()};
}

// A window manager may put the window in a frame, making its own position relative to that frame.
// Translating its origin to the root avoids this: origin 104,74 and size 300x200 give 104, 74,
// 404, 274. If either reply fails, as for a destroyed window, the result is empty.
std::vector<int> Inspector::ClientRect(xcb_window_t w) const {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    std::vector<int> rect;
    if (g && t) rect = {t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
    std::free(g);
    std::free(t);
    return rect;
}

xcb_window_t Inspector::CreateWindow(int x, int y, int w, int h, bool map,
                                     const std::string& title) {
    const xcb_window_t id = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, 0, nullptr);
    // The title is set before mapping, so it is already there when a window manager first sees the
    // window.
    if (!title.empty()) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_NAME"),
                            Atom("UTF8_STRING"), 8, title.size(), title.data());
    }
    if (map) xcb_map_window(c_, id);
    Sync();
    return id;
}

void Inspector::SetWindows(xcb_window_t w, const char* property,
                           const std::vector<xcb_window_t>& ids) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom(property), XCB_ATOM_WINDOW, 32,
                        ids.size(), ids.data());
    Sync();
}

void Inspector::Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
}

// Asking for the input focus is just a cheap request with a reply. The server handles a
// connection's requests in order, so the reply shows the earlier ones are done; the window manager
// may still be reacting to them.
void Inspector::Sync() const {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

}  // namespace x11_test
