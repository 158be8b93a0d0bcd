// Top-level windows on X11: showing, raising, measuring and moving a window
// through the window manager (EWMH), or directly when no window manager runs.
// Listing them is in window_list_x11.cpp.
//
// Window handles are client window ids (what a toolkit reports for its own
// windows), never the frames a reparenting window manager puts around them.

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/desktop.h"
#include "platform/linux/x11_connection.h"

namespace platform {

using namespace x11;

namespace {

// EWMH source indication "pager": the request stands for a direct user
// action, so the window manager honours it without focus-stealing checks.
constexpr std::uint32_t kSourcePager = 2;
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kStaticGravity = 10;
// ICCCM WM_HINTS: the StateHint flag and the index of initial_state.
constexpr std::uint32_t kStateHintFlag = 1u << 1;
constexpr int kHintsInitialState = 2;
// The Motif window manager hints (_MOTIF_WM_HINTS): flags, then the
// functions and decorations the window manager is to offer, then the input
// mode and status, which are not set.
constexpr std::uint32_t kMotifHintsItems = 5;
constexpr std::uint32_t kMotifFunctionsFlag = 1u << 0;
constexpr std::uint32_t kMotifDecorationsFlag = 1u << 1;
constexpr std::uint32_t kFuncResize = 1u << 1;
constexpr std::uint32_t kFuncMove = 1u << 2;
constexpr std::uint32_t kFuncClose = 1u << 5;
constexpr std::uint32_t kDecorBorder = 1u << 1;
constexpr std::uint32_t kDecorResizeHandles = 1u << 2;
constexpr std::uint32_t kDecorTitle = 1u << 3;
constexpr std::uint32_t kDecorMenu = 1u << 4;

// How long an operation waits for the window manager to carry out what it
// asked for, so that callers see the result as on a system where the call
// itself does the work.
constexpr auto kWindowManagerWait = std::chrono::milliseconds(500);
constexpr auto kPollStep = std::chrono::milliseconds(2);

struct WindowState {
    bool exists = false;
    std::uint8_t map_state = XCB_MAP_STATE_UNMAPPED;
    std::uint32_t wm_state = kWithdrawnState;
    bool managed() const { return wm_state == kNormalState || wm_state == kIconicState; }
    bool iconic() const { return wm_state == kIconicState; }
};

WindowState ReadState(const Session& s, xcb_window_t window) {
    xcb_connection_t* c = s.connection();
    const auto attributes_cookie = xcb_get_window_attributes(c, window);
    const auto state_cookie = RequestProperty(s, window, s.atom(Atom::WmState), 8);
    WindowState st;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributes_cookie, &error));
    std::free(error);
    const Property wm_state = TakeProperty(s, state_cookie);
    if (!attributes) return st;
    st.exists = true;
    st.map_state = attributes->map_state;
    st.wm_state = WmStateOf(wm_state);
    return st;
}

void SendToWindowManager(const Session& s, xcb_window_t window, xcb_atom_t type,
                         std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(s.connection(), 0, s.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void ChangeState(const Session& s, xcb_window_t window, std::uint32_t action, Atom first,
                 std::optional<Atom> second = std::nullopt) {
    SendToWindowManager(s, window, s.atom(Atom::NetWmState),
                        {action, s.atom(first), second ? s.atom(*second) : 0, kSourcePager, 0});
}

void Activate(const Session& s, xcb_window_t window) {
    SendToWindowManager(s, window, s.atom(Atom::NetActiveWindow),
                        {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
}

// A withdrawn window is not the window manager's yet: EWMH has its client set
// _NET_WM_STATE itself before mapping, and ICCCM's WM_HINTS decide whether it
// comes up minimised. Edit both the way the window should appear.
void PrepareWithdrawn(const Session& s, xcb_window_t window, std::initializer_list<Atom> drop,
                      std::initializer_list<Atom> add) {
    xcb_connection_t* c = s.connection();
    const auto state_cookie = RequestProperty(s, window, s.atom(Atom::NetWmState), 4096);
    const auto hints_cookie = RequestProperty(s, window, s.atom(Atom::WmHints), 9 * 4);
    QList<std::uint32_t> states = TakeProperty(s, state_cookie).Items32();
    const Property hints = TakeProperty(s, hints_cookie);

    for (Atom a : drop) states.removeAll(s.atom(a));
    for (Atom a : add) {
        if (!states.contains(s.atom(a))) states.append(s.atom(a));
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, s.atom(Atom::NetWmState), XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(states.size()), states.constData());

    QList<std::uint32_t> h = hints.Items32();
    if (h.size() > kHintsInitialState && (h[0] & kStateHintFlag) &&
        h[kHintsInitialState] == kIconicState) {
        h[kHintsInitialState] = kNormalState;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, s.atom(Atom::WmHints), hints.type, 32,
                            static_cast<std::uint32_t>(h.size()), h.constData());
    }
}

template <typename Done>
void WaitForWindowManager(const Session& s, Done done) {
    const auto until = std::chrono::steady_clock::now() + kWindowManagerWait;
    while (s.alive() && !done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kPollStep);
    }
}

// Maps a withdrawn window and waits until the window manager has taken it,
// since requests about a window it does not manage yet are lost.
void MapAndWaitManaged(const Session& s, xcb_window_t window) {
    xcb_map_window(s.connection(), window);
    s.Sync();
    WaitForWindowManager(s, [&] { return ReadState(s, window).managed(); });
}

// Without a window manager: map, raise, and focus when it can take focus.
void ShowWithoutWindowManager(const Session& s, xcb_window_t window, bool focus) {
    xcb_connection_t* c = s.connection();
    xcb_map_window(c, window);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // An unviewable window refuses the focus with an error, which is dropped.
    if (focus) xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    s.Sync();
}

struct Frame {
    Rect outer;
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;  // _NET_FRAME_EXTENTS
    int border = 0;
};

bool ReadFrame(const Session& s, xcb_window_t window, Frame* frame) {
    xcb_connection_t* c = s.connection();
    const auto geometry_cookie = xcb_get_geometry(c, window);
    const auto origin_cookie = xcb_translate_coordinates(c, window, s.root(), 0, 0);
    const auto extents_cookie = RequestProperty(s, window, s.atom(Atom::NetFrameExtents), 16);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, &error));
    std::free(error);
    error = nullptr;
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, origin_cookie, &error));
    std::free(error);
    const QList<std::uint32_t> extents = TakeProperty(s, extents_cookie).Items32();
    if (!geometry || !origin) return false;

    // A reparenting window manager keeps the client inside its frame, so the
    // client's own geometry is relative to the frame: take the client's
    // origin on the root and add the frame's extents around it.
    if (extents.size() >= 4) {
        frame->left = extents[0];
        frame->right = extents[1];
        frame->top = extents[2];
        frame->bottom = extents[3];
    }
    frame->border = geometry->border_width;
    const int x = origin->dst_x;  // the client's origin lies inside its border
    const int y = origin->dst_y;
    const int b = frame->border;
    frame->outer.left = x - b - static_cast<int>(frame->left);
    frame->outer.top = y - b - static_cast<int>(frame->top);
    frame->outer.right = x + geometry->width + b + static_cast<int>(frame->right);
    frame->outer.bottom = y + geometry->height + b + static_cast<int>(frame->bottom);
    return true;
}

// The name the running window manager gives itself (its check window's
// _NET_WM_NAME); empty when none runs.
QString WindowManagerName(const Session& s) {
    const xcb_window_t check = EwmhWindowManager(s);
    if (check == 0) return QString();
    const Property name = ReadProperty(s, check, s.atom(Atom::NetWmName), 256);
    return DecodeText(name.bytes, TextEncoding::Utf8, name.cut_short);
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

bool XDisplayAnswers() {
    // A connection of its own, closed at once: the shared one is for the
    // operations, and this is asked before the toolkit starts.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return answers;
}

bool OpenGlRendersInHardware() {
    Session s;
    if (!s.ok()) return false;
    xcb_connection_t* c = s.connection();
    constexpr std::array<std::string_view, 3> kDirectRendering{"DRI3", "DRI2", "NV-GLX"};
    std::array<xcb_query_extension_cookie_t, kDirectRendering.size()> cookies;
    for (size_t i = 0; i < kDirectRendering.size(); ++i)
        cookies[i] = xcb_query_extension(c, static_cast<std::uint16_t>(kDirectRendering[i].size()),
                                         kDirectRendering[i].data());
    bool offered = false;
    for (const xcb_query_extension_cookie_t cookie : cookies) {
        const Reply<xcb_query_extension_reply_t> r(xcb_query_extension_reply(c, cookie, nullptr));
        if (r && r->present) offered = true;
    }
    return offered;
}

bool ShowWindowNormal(WindowHandle window) {
    Session s;
    if (!s.ok() || window == 0) return false;
    const auto w = static_cast<xcb_window_t>(window);
    const WindowState st = ReadState(s, w);
    if (!st.exists) return false;
    if (!EwmhWindowManager(s)) {
        ShowWithoutWindowManager(s, w, true);
        return s.alive();
    }
    if (!st.managed()) {
        PrepareWithdrawn(
            s, w,
            {Atom::NetWmStateHidden, Atom::NetWmStateMaximizedVert, Atom::NetWmStateMaximizedHorz},
            {});
        MapAndWaitManaged(s, w);
    } else {
        // ICCCM: a minimised window is restored by mapping it again.
        if (st.iconic()) xcb_map_window(s.connection(), w);
        ChangeState(s, w, kStateRemove, Atom::NetWmStateHidden);
        ChangeState(s, w, kStateRemove, Atom::NetWmStateMaximizedVert,
                    Atom::NetWmStateMaximizedHorz);
    }
    Activate(s, w);
    s.Sync();
    return s.alive();
}

bool RaiseTopmost(WindowHandle window) {
    Session s;
    if (!s.ok() || window == 0) return false;
    const auto w = static_cast<xcb_window_t>(window);
    const WindowState st = ReadState(s, w);
    if (!st.exists) return false;
    if (!EwmhWindowManager(s)) {
        // Without a window manager nothing keeps a window above the others;
        // raising it once is all there is.
        ShowWithoutWindowManager(s, w, false);
        return s.alive();
    }
    if (!st.managed()) {
        PrepareWithdrawn(s, w, {Atom::NetWmStateHidden}, {Atom::NetWmStateAbove});
        MapAndWaitManaged(s, w);
    } else if (st.iconic()) {
        xcb_map_window(s.connection(), w);
    }
    // Entering the "above" layer also raises the window to the top of it.
    ChangeState(s, w, kStateAdd, Atom::NetWmStateAbove);
    s.Sync();
    return s.alive();
}

bool OfferNoMinimizeMaximize(WindowHandle window) {
    Session s;
    if (!s.ok() || window == 0) return false;
    const auto w = static_cast<xcb_window_t>(window);
    if (!ReadState(s, w).exists) return false;
    xcb_connection_t* c = s.connection();
    const std::uint32_t hints[kMotifHintsItems] = {
        kMotifFunctionsFlag | kMotifDecorationsFlag, kFuncResize | kFuncMove | kFuncClose,
        kDecorBorder | kDecorResizeHandles | kDecorTitle | kDecorMenu, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, s.atom(Atom::MotifWmHints),
                        s.atom(Atom::MotifWmHints), 32, kMotifHintsItems, hints);
    // Openbox honours only the Motif decorations and still offers minimise
    // and maximise from the window menu and the keys; for a window of the
    // toolbar type it offers neither, and still frames it with a close box.
    // Elsewhere that type costs the close box itself (mutter leaves such a
    // window undecorated) or the task button, so only openbox gets it.
    if (WindowManagerName(s).compare(QLatin1String("Openbox"), Qt::CaseInsensitive) == 0) {
        const xcb_atom_t type = s.atom(Atom::NetWmWindowTypeToolbar);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, s.atom(Atom::NetWmWindowType),
                            XCB_ATOM_ATOM, 32, 1, &type);
    }
    s.Sync();
    return s.alive();
}

bool GetWindowRect(WindowHandle window, Rect* out) {
    if (!out) return false;
    *out = Rect{};
    Session s;
    if (!s.ok() || window == 0) return false;
    Frame frame;
    if (!ReadFrame(s, static_cast<xcb_window_t>(window), &frame)) return false;
    *out = frame.outer;
    return true;
}

bool MoveWindow(WindowHandle window, int x, int y, int width, int height) {
    Session s;
    if (!s.ok() || window == 0) return false;
    const auto w = static_cast<xcb_window_t>(window);
    Frame frame;
    if (!ReadFrame(s, w, &frame)) return false;
    const WindowState st = ReadState(s, w);

    // The caller gives the outer rectangle; X sizes the client inside the
    // frame. X has no empty windows, so the client keeps at least 1 × 1.
    const int client_x = x + static_cast<int>(frame.left);
    const int client_y = y + static_cast<int>(frame.top);
    const int client_w =
        std::max(1, width - static_cast<int>(frame.left + frame.right) - 2 * frame.border);
    const int client_h =
        std::max(1, height - static_cast<int>(frame.top + frame.bottom) - 2 * frame.border);

    if (EwmhWindowManager(s) && st.managed()) {
        // Static gravity: x and y are where the client itself goes, so the
        // result does not depend on the gravity the program asked for.
        const std::uint32_t flags = kStaticGravity | (0xFu << 8) | (kSourcePager << 12);
        SendToWindowManager(
            s, w, s.atom(Atom::NetMoveResizeWindow),
            {flags, static_cast<std::uint32_t>(client_x), static_cast<std::uint32_t>(client_y),
             static_cast<std::uint32_t>(client_w), static_cast<std::uint32_t>(client_h)});
    } else {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(client_x - frame.border),
                                        static_cast<std::uint32_t>(client_y - frame.border),
                                        static_cast<std::uint32_t>(client_w),
                                        static_cast<std::uint32_t>(client_h)};
        xcb_configure_window(s.connection(), w,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    s.Sync();
    const Rect wanted{x, y, x + width, y + height};
    WaitForWindowManager(s, [&] {
        Frame now;
        return ReadFrame(s, w, &now) && SameRect(now.outer, wanted);
    });
    return s.alive();
}

}  // namespace platform
