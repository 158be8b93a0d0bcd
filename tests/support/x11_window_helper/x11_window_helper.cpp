// A plain X client with one top-level window, for the desktop tests: it sets
// exactly the properties the test asks for (or leaves them out), prints the
// window id on stdout and lives until its stdin closes.
//
//   x11_window_helper [--title TEXT] [--legacy-title TEXT] [--string-title TEXT]
//                     [--compound-title TEXT]
//                     [--class INSTANCE CLASS]
//                     [--no-pid] [--iconic] [--maximized] [--unmapped]
//                     [--geometry X Y W H]
//
// --title sets _NET_WM_NAME and WM_NAME as UTF-8; --legacy-title sets only
// WM_NAME, as Latin-1 of type STRING; --string-title sets only WM_NAME, as
// UTF-8 bytes under type STRING (as many programs do); --compound-title sets
// only WM_NAME, as the COMPOUND_TEXT Xlib makes of TEXT (as older toolkits
// do). Without any of them the window is untitled.
// --iconic asks to start minimised (WM_HINTS), --maximized sets the EWMH
// maximised states before mapping, --unmapped leaves the window withdrawn.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!r) {
        std::fprintf(stderr, "x11_window_helper: cannot intern %s\n", name);
        std::exit(1);
    }
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

// UTF-8 to Latin-1; characters beyond U+00FF become '?'.
std::string Latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned cp =
                ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            out += cp < 0x100 ? static_cast<char>(cp) : '?';
        } else {
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
                ++i;
            out += '?';
        }
    }
    return out;
}

void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, text.size(), text.data());
}

// What Xlib's own encoder makes of UTF-8 text as Compound Text.
std::string CompoundText(const char* utf8) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    char* list[] = {const_cast<char*>(utf8)};
    XTextProperty p{};
    std::string bytes;
    if (Xutf8TextListToTextProperty(d, list, 1, XCompoundTextStyle, &p) == Success) {
        bytes.assign(reinterpret_cast<const char*>(p.value), p.nitems);
        XFree(p.value);
    }
    XCloseDisplay(d);
    return bytes;
}

int Usage() {
    std::fprintf(stderr, "x11_window_helper: bad arguments\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = nullptr;
    const char* legacy_title = nullptr;
    const char* string_title = nullptr;
    const char* compound_title = nullptr;
    const char* instance = nullptr;
    const char* class_name = nullptr;
    bool pid = true, iconic = false, maximized = false, mapped = true;
    int x = 50, y = 50, width = 320, height = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const int left = argc - i - 1;
        if (a == "--title" && left >= 1) {
            title = argv[++i];
        } else if (a == "--legacy-title" && left >= 1) {
            legacy_title = argv[++i];
        } else if (a == "--string-title" && left >= 1) {
            string_title = argv[++i];
        } else if (a == "--compound-title" && left >= 1) {
            compound_title = argv[++i];
        } else if (a == "--class" && left >= 2) {
            instance = argv[++i];
            class_name = argv[++i];
        } else if (a == "--no-pid") {
            pid = false;
        } else if (a == "--iconic") {
            iconic = true;
        } else if (a == "--maximized") {
            maximized = true;
        } else if (a == "--unmapped") {
            mapped = false;
        } else if (a == "--geometry" && left >= 4) {
            x = std::atoi(argv[++i]);
            y = std::atoi(argv[++i]);
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x11_window_helper: no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);

    const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    if (title) {
        SetText(c, w, Intern(c, "_NET_WM_NAME"), utf8, title);
        SetText(c, w, XCB_ATOM_WM_NAME, utf8, title);
    }
    if (legacy_title) SetText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, Latin1(legacy_title));
    if (string_title) SetText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, string_title);
    if (compound_title) {
        SetText(c, w, XCB_ATOM_WM_NAME, Intern(c, "COMPOUND_TEXT"), CompoundText(compound_title));
    }
    if (instance) {
        std::string both = std::string(instance) + '\0' + class_name + '\0';
        SetText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, both);
    }
    if (pid) {
        const std::uint32_t p = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Intern(c, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &p);
    }
    // WM_HINTS: flags InputHint | StateHint, input, initial_state.
    const std::uint32_t hints[9] = {1u | 2u, 1, iconic ? 3u : 1u, 0, 0, 0, 0, 0, 0};
    const xcb_atom_t wm_hints = Intern(c, "WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wm_hints, wm_hints, 32, 9, hints);
    // User-specified position, so the window manager leaves it where asked.
    const std::uint32_t size_hints[18] = {
        1u | 2u, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);
    if (maximized) {
        const xcb_atom_t states[] = {Intern(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
                                     Intern(c, "_NET_WM_STATE_MAXIMIZED_HORZ")};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                            32, 2, states);
    }
    if (mapped) xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::printf("%u\n", w);
    std::fflush(stdout);

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
        if (xcb_connection_has_error(c)) break;
    }
    xcb_disconnect(c);
    return 0;
}
