// The top-level windows on X11: the window manager's client list, the root's
// hidden children, their names and process ids; and the titles list the POS
// window is searched in, kept current from the windows' events.
//
// Window handles are client window ids (what a toolkit reports for its own
// windows), never the frames a reparenting window manager puts around them.

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QHash>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/code_units.h"
#include "platform/desktop.h"
#include "platform/linux/x11_connection.h"
#include "platform/log.h"

namespace platform {

using namespace x11;

namespace {

constexpr int kTitleUnits = 255;
constexpr int kClassUnits = 259;
// Enough for 255 code units in any encoding; longer names are cut anyway.
constexpr std::uint32_t kNameBytes = 4096;
// WM_CLASS holds the instance name before the class name; allow a long one.
constexpr std::uint32_t kClassBytes = 64 * 1024;
constexpr std::uint32_t kListBytes = 4 * 1024 * 1024;

// How long the titles list's event reader leaves the connection to a call
// that is running.
constexpr auto kReaderPause = std::chrono::milliseconds(1);

// The root's children, bottom to top as the server lists them.
QList<xcb_window_t> RootChildren(const Session& s, xcb_query_tree_cookie_t cookie) {
    QList<xcb_window_t> windows;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(s.connection(), cookie, nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) windows.append(children[i]);
    return windows;
}

// The top-level windows bottom to top. With an EWMH window manager these are
// the windows it manages and, below them, the withdrawn ones: the window
// manager lists only what is not withdrawn, while the system the program was
// written for enumerates hidden windows too. A withdrawn top-level window is
// a root child that is not mapped; which of them count (those with a title)
// is decided once their names are read, since the frames and helper windows
// of the window manager are unmapped root children as well. Without a window
// manager the top-level windows are simply the root's children.
struct Stacking {
    QList<xcb_window_t> children;  // the root's, bottom to top
    // When the root names a check window and a client list: the withdrawn
    // candidates (root children the list leaves out, withdrawn_count of
    // them) followed by the clients. They count only if the check window
    // names itself (a window manager that has ended leaves the root's
    // properties behind, and its check window is gone); that is asked
    // together with the windows' own properties, to save a round trip.
    xcb_window_t check = 0;
    QList<xcb_window_t> managed;
    qsizetype withdrawn_count = 0;
};

// The requests for the stacking: the window manager's check, its client list
// and the root's children, sent at once.
struct StackingCookies {
    xcb_get_property_cookie_t check;
    xcb_get_property_cookie_t list;
    xcb_query_tree_cookie_t tree;
};

StackingCookies RequestStacking(const Session& s) {
    return {RequestProperty(s, s.root(), s.atom(Atom::NetSupportingWmCheck), 4),
            RequestProperty(s, s.root(), s.atom(Atom::NetClientListStacking), kListBytes),
            xcb_query_tree(s.connection(), s.root())};
}

void DiscardStacking(const Session& s, const StackingCookies& cookies) {
    for (unsigned int sequence :
         {cookies.check.sequence, cookies.list.sequence, cookies.tree.sequence})
        xcb_discard_reply(s.connection(), sequence);
}

Stacking TakeStacking(const Session& s, const StackingCookies& cookies) {
    Stacking st;
    const QList<std::uint32_t> on_root = TakeProperty(s, cookies.check).Items32();
    const Property list = TakeProperty(s, cookies.list);
    st.children = RootChildren(s, cookies.tree);
    if (on_root.isEmpty() || on_root[0] == 0) return st;
    if (!list.present || list.type != XCB_ATOM_WINDOW) return st;

    QList<xcb_window_t> clients;
    for (std::uint32_t w : list.Items32()) clients.append(w);
    const QSet<xcb_window_t> listed(clients.cbegin(), clients.cend());
    for (xcb_window_t w : st.children) {
        if (!listed.contains(w)) st.managed.append(w);
    }
    st.withdrawn_count = st.managed.size();
    st.managed.append(clients);
    st.check = on_root[0];
    return st;
}

// The stacking in one round trip.
Stacking StackedWindows(const Session& s) { return TakeStacking(s, RequestStacking(s)); }

bool HasXRes(const Session& s) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s.connection(), &xcb_res_id);
    return ext && ext->present;
}

// The process of the client that created the window, from the server itself:
// for programs that set no _NET_WM_PID. Known only for local clients.
std::uint32_t TakeClientPid(const Session& s, xcb_res_query_client_ids_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(s.connection(), cookie, &error));
    std::free(error);
    if (!r) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return xcb_res_client_id_value_value(it.data)[0];
        }
    }
    return 0;
}

// What the list tells of one window.
struct WindowData {
    bool exists = false;  // false: the window has gone
    std::uint8_t map_state = XCB_MAP_STATE_UNMAPPED;
    std::uint32_t wm_state = kWithdrawnState;
    QString title;  // _NET_WM_NAME, else WM_NAME, cut to kTitleUnits
    // Only when the owners are asked for.
    QString class_name;
    std::uint32_t pid = 0;  // _NET_WM_PID
};

// The requests for one window's part of the list; the owner's (class and
// process) only when asked for.
struct Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t net_name, name, wm_state;
    std::optional<xcb_get_property_cookie_t> wm_class, pid;
};

Pending RequestWindow(const Session& s, xcb_window_t w, bool owners) {
    Pending p{xcb_get_window_attributes(s.connection(), w),
              RequestProperty(s, w, s.atom(Atom::NetWmName), kNameBytes),
              RequestProperty(s, w, XCB_ATOM_WM_NAME, kNameBytes),
              RequestProperty(s, w, s.atom(Atom::WmState), 8),
              std::nullopt,
              std::nullopt};
    if (owners) {
        p.wm_class = RequestProperty(s, w, XCB_ATOM_WM_CLASS, kClassBytes);
        p.pid = RequestProperty(s, w, s.atom(Atom::NetWmPid), 4);
    }
    return p;
}

// Every request for every window is sent before the first reply is read, so
// the whole list costs one round trip.
std::vector<Pending> RequestWindows(const Session& s, const QList<xcb_window_t>& windows,
                                    bool owners) {
    std::vector<Pending> pending;
    pending.reserve(static_cast<size_t>(windows.size()));
    for (xcb_window_t w : windows) pending.push_back(RequestWindow(s, w, owners));
    return pending;
}

void Discard(const Session& s, const Pending& p) {
    xcb_connection_t* c = s.connection();
    for (unsigned int sequence :
         {p.attributes.sequence, p.net_name.sequence, p.name.sequence, p.wm_state.sequence})
        xcb_discard_reply(c, sequence);
    if (p.wm_class) xcb_discard_reply(c, p.wm_class->sequence);
    if (p.pid) xcb_discard_reply(c, p.pid->sequence);
}

// One window's part from the replies to RequestWindow.
WindowData TakeWindow(const Session& s, const Pending& p) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(s.connection(), p.attributes, &error));
    std::free(error);
    const Property net_name = TakeProperty(s, p.net_name);
    const Property name = TakeProperty(s, p.name);
    const std::uint32_t wm_state = WmStateOf(TakeProperty(s, p.wm_state));
    const Property wm_class = p.wm_class ? TakeProperty(s, *p.wm_class) : Property();
    const QList<std::uint32_t> pid =
        p.pid ? TakeProperty(s, *p.pid).Items32() : QList<std::uint32_t>();
    WindowData d;
    if (!attributes) return d;
    d.exists = true;
    d.map_state = attributes->map_state;
    d.wm_state = wm_state;
    if (net_name.present) {
        d.title = DecodeText(net_name.bytes, EncodingOf(s, net_name.type), net_name.cut_short);
    } else if (name.present) {
        d.title = DecodeText(name.bytes, EncodingOf(s, name.type), name.cut_short);
    }
    d.title = CutToCodeUnits(d.title, kTitleUnits);
    // WM_CLASS is the instance name, a NUL, the class name, a NUL; the class
    // name is the one shared by all windows of the program.
    if (wm_class.present) {
        const qsizetype nul = wm_class.bytes.indexOf('\0');
        if (nul >= 0) {
            d.class_name =
                CutToCodeUnits(DecodeText(wm_class.bytes.mid(nul + 1), EncodingOf(s, wm_class.type),
                                          wm_class.cut_short),
                               kClassUnits);
        }
    }
    d.pid = pid.isEmpty() ? 0 : pid[0];
    return d;
}

// The entries of windows, bottom to top; data_of(i) is what is known of
// windows[i] (nullptr for a window that has gone). The first withdrawn_count
// windows are withdrawn candidates, and managed tells whether the others are
// the window manager's clients.
template <typename DataOf>
QList<TopLevelWindow> ComposeList(const QList<xcb_window_t>& windows, DataOf data_of,
                                  qsizetype withdrawn_count, bool managed) {
    QList<TopLevelWindow> result;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const WindowData* d = data_of(i);
        // A window destroyed since the list was read is no longer a window.
        if (!d || !d->exists) continue;
        const bool candidate = i < withdrawn_count;
        const bool shown = d->map_state != XCB_MAP_STATE_UNMAPPED;
        const bool framed = d->wm_state == kNormalState || d->wm_state == kIconicState;
        // Of the root children the window manager does not manage, only the
        // unmapped ones that are not minimised are hidden windows; the window
        // manager's frames and its other windows carry no title.
        if (candidate && (shown || framed || d->title.isEmpty())) continue;

        TopLevelWindow t;
        t.window = windows[i];
        t.title = d->title;
        t.class_name = d->class_name;
        t.pid = d->pid;
        // X does not record which thread created a window; thread_id stays 0.
        // Visible as a window is visible on the system the program was
        // written for: shown, minimised included; only a withdrawn (hidden)
        // window is not. The window manager lists exactly the windows that
        // are not withdrawn, also while it is still framing a new one that
        // is not mapped yet, and keeps minimised (unmapped) ones in WM_STATE
        // IconicState.
        t.visible = (!candidate && managed) || shown || framed;
        result.append(t);
    }
    return result;
}

QList<TopLevelWindow> CollectWindows(const Session& s, const QList<xcb_window_t>& windows,
                                     const std::vector<Pending>& pending, qsizetype withdrawn_count,
                                     bool managed) {
    std::vector<WindowData> data;
    data.reserve(pending.size());
    for (const Pending& p : pending) data.push_back(TakeWindow(s, p));
    return ComposeList(
        windows, [&](qsizetype i) { return &data[static_cast<size_t>(i)]; }, withdrawn_count,
        managed);
}

// The process of each listed window without _NET_WM_PID, from X-Resource:
// all asked for at once, one round trip more.
void AddClientPids(const Session& s, QList<TopLevelWindow>& windows) {
    if (!s.alive() || !HasXRes(s)) return;
    std::vector<std::pair<qsizetype, xcb_res_query_client_ids_cookie_t>> asks;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (windows[i].pid != 0) continue;
        xcb_res_client_id_spec_t spec{static_cast<std::uint32_t>(windows[i].window),
                                      XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        asks.emplace_back(i, xcb_res_query_client_ids(s.connection(), 1, &spec));
    }
    for (const auto& [i, cookie] : asks) windows[i].pid = TakeClientPid(s, cookie);
}

QList<TopLevelWindow> ListWindows() {
    QList<TopLevelWindow> result;
    Session s;
    if (!s.ok()) return result;
    const Stacking st = StackedWindows(s);
    if (!s.alive()) return result;

    if (st.check != 0) {
        // The check window's own check goes first, so that its reply can be
        // read before those of the windows.
        const xcb_get_property_cookie_t check_cookie =
            RequestProperty(s, st.check, s.atom(Atom::NetSupportingWmCheck), 4);
        const std::vector<Pending> pending = RequestWindows(s, st.managed, true);
        const QList<std::uint32_t> on_check = TakeProperty(s, check_cookie).Items32();
        if (!on_check.isEmpty() && on_check[0] == st.check) {
            result = CollectWindows(s, st.managed, pending, st.withdrawn_count, true);
        } else {
            for (const Pending& p : pending) Discard(s, p);
            result = CollectWindows(s, st.children, RequestWindows(s, st.children, true), 0, false);
        }
    } else if (!st.children.isEmpty()) {
        result = CollectWindows(s, st.children, RequestWindows(s, st.children, true), 0, false);
    }
    AddClientPids(s, result);
    // A server that went away part way has left some windows out or without
    // their names: nothing read from it is to be trusted.
    if (!s.alive()) return {};
    return result;
}

// The titles list, kept on a connection of its own that follows the windows'
// changes through their events, so that a call asks again only about the
// windows that are new or have changed since the last one. Every call still
// reads the window manager's check, its client list and the root's children
// (one round trip); the server sends the events it generated before it
// handled those requests ahead of their replies, so once the replies are in,
// every change made before the call is known.
//
// Between calls a reader thread keeps the connection read, so that the
// events of the windows followed (a click in a program changes a property
// of its window) do not pile up in the server and the socket while no call
// comes, for hours perhaps. Events are taken from the connection only under
// the link's mutex and applied before it is released, and a call holds it
// from its first request to its result, so a call never misses a change an
// event told of.
class TitleCache {
public:
    TitleCache() = default;
    TitleCache(const TitleCache&) = delete;
    TitleCache& operator=(const TitleCache&) = delete;
    // The reader, the last member, is asked to stop and joined first, while
    // everything it uses is still there.
    ~TitleCache() = default;

    QList<TopLevelWindow> List() {
        Session s(link_);
        if (!Attach(s)) return {};
        return Finish(s, ListOn(s, StackedWindows(s)));
    }

    /// The stacking requests sent ahead; false when there is no display.
    bool Begin(StackingCookies& cookies, std::uint64_t& generation) {
        Session s(link_);
        if (!Attach(s)) return false;
        cookies = RequestStacking(s);
        xcb_flush(s.connection());
        generation = generation_;
        return true;
    }

    /// The list from the replies to Begin's requests; listed anew when the
    /// connection is no longer the one they went out on.
    QList<TopLevelWindow> Take(const StackingCookies& cookies, std::uint64_t generation) {
        Session s(link_);
        if (!s.ok() || s.generation() != generation) return List();
        return Finish(s, ListOn(s, TakeStacking(s, cookies)));
    }

    void Drop(const StackingCookies& cookies, std::uint64_t generation) {
        Session s(link_);
        // The replies of a connection closed since went with it.
        if (s.ok() && s.generation() == generation) DiscardStacking(s, cookies);
    }

private:
    struct Entry {
        WindowData data;
        bool dirty = false;     // changed since it was read
        std::uint64_t use = 0;  // the last call that listed it
    };

    // Events the cache follows on each window it knows: its names and state
    // (PropertyNotify), mapping and destruction (StructureNotify). Only
    // redirection and button presses are one client's alone; other
    // selections are each client's own and change nothing for the window's
    // owner.
    static constexpr std::uint32_t kFollowed =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

    void Forget() {
        windows_.clear();
        check_ = 0;
        check_names_itself_ = false;
        check_dirty_ = true;
    }

    // Readies the cache for the session's connection; false without one.
    bool Attach(const Session& s) {
        if (!s.ok()) {
            // The connection closed, if any, is then no longer the reader's
            // to wait on.
            if (reader_.joinable()) Wake();
            return false;
        }
        if (s.generation() != generation_) {
            Forget();
            generation_ = s.generation();
            // The reader now waits on the new connection.
            if (reader_.joinable()) {
                Wake();
            } else {
                StartReader();
            }
        }
        return true;
    }

    QList<TopLevelWindow> Finish(const Session& s, QList<TopLevelWindow> result) {
        // Events read from the socket together with the replies wait in
        // xcb's queue, where the reader, waiting on the socket, does not see
        // them.
        TakeEvents(s, &Session::NextQueuedEvent);
        if (s.alive()) return result;
        // Nothing read from a server that went away part way is to be
        // trusted.
        Forget();
        return {};
    }

    // The events taken here include every one the server generated before
    // it handled the stacking requests: it sent them ahead of the replies.
    // Those the reader took meanwhile are applied already.
    QList<TopLevelWindow> ListOn(const Session& s, const Stacking& st) {
        if (!s.alive()) return {};
        TakeEvents(s, &Session::NextEvent);
        ++use_;
        if (st.check != 0 && Refresh(s, st.managed, st.check)) {
            return Compose(st.managed, st.withdrawn_count, true);
        }
        Refresh(s, st.children, 0);
        return Compose(st.children, 0, false);
    }

    void MarkDirty(xcb_window_t w) {
        const auto it = windows_.find(w);
        if (it != windows_.end()) it->dirty = true;
    }

    void TakeEvents(const Session& s, xcb_generic_event_t* (Session::*next)() const) {
        const xcb_atom_t net_name = s.atom(Atom::NetWmName);
        const xcb_atom_t wm_state = s.atom(Atom::WmState);
        const xcb_atom_t wm_check = s.atom(Atom::NetSupportingWmCheck);
        while (xcb_generic_event_t* e = (s.*next)()) {
            // Errors (response type 0) are those of selections on windows
            // that had gone already; nothing is known of those windows.
            switch (e->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                if (p->atom == net_name || p->atom == XCB_ATOM_WM_NAME || p->atom == wm_state)
                    MarkDirty(p->window);
                if (p->window == check_ && p->atom == wm_check) check_dirty_ = true;
                break;
            }
            case XCB_MAP_NOTIFY:
                MarkDirty(reinterpret_cast<const xcb_map_notify_event_t*>(e)->window);
                break;
            case XCB_UNMAP_NOTIFY:
                MarkDirty(reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window);
                break;
            case XCB_DESTROY_NOTIFY: {
                const xcb_window_t w =
                    reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window;
                windows_.remove(w);
                if (w == check_) check_dirty_ = true;
                break;
            }
            default:
                break;
            }
            std::free(e);
        }
    }

    // Reads the windows not known yet or changed, in one round trip, and
    // with them whether check (when not 0) names itself. A window seen for
    // the first time has its events selected before it is read, so that a
    // change right after the read is not missed. False when check does not
    // name itself: then nothing is read.
    bool Refresh(const Session& s, const QList<xcb_window_t>& windows, xcb_window_t check) {
        xcb_connection_t* c = s.connection();
        const bool check_known = check == check_ && !check_dirty_;
        if (check != 0 && check_known && !check_names_itself_) return false;
        std::optional<xcb_get_property_cookie_t> check_cookie;
        if (check != 0 && !check_known) {
            xcb_change_window_attributes(c, check, XCB_CW_EVENT_MASK, &kFollowed);
            check_cookie = RequestProperty(s, check, s.atom(Atom::NetSupportingWmCheck), 4);
        }
        std::vector<std::pair<xcb_window_t, Pending>> asks;
        for (xcb_window_t w : windows) {
            const auto it = windows_.find(w);
            if (it == windows_.end()) {
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &kFollowed);
            } else if (!it->dirty) {
                continue;
            }
            asks.emplace_back(w, RequestWindow(s, w, false));
        }
        if (check_cookie) {
            const QList<std::uint32_t> on_check = TakeProperty(s, *check_cookie).Items32();
            check_ = check;
            check_names_itself_ = !on_check.isEmpty() && on_check[0] == check;
            check_dirty_ = false;
        }
        if (check != 0 && !check_names_itself_) {
            for (const auto& ask : asks) Discard(s, ask.second);
            return false;
        }
        for (const auto& [w, p] : asks) {
            WindowData d = TakeWindow(s, p);
            if (d.exists) {
                windows_.insert(w, Entry{std::move(d), false, 0});
            } else {
                windows_.remove(w);
            }
        }
        return true;
    }

    // The list from what is known, forgetting the windows it no longer has.
    QList<TopLevelWindow> Compose(const QList<xcb_window_t>& windows, qsizetype withdrawn_count,
                                  bool managed) {
        QList<TopLevelWindow> result = ComposeList(
            windows,
            [&](qsizetype i) -> const WindowData* {
                const auto it = windows_.find(windows[i]);
                if (it == windows_.end()) return nullptr;
                it->use = use_;
                return &it->data;
            },
            withdrawn_count, managed);
        windows_.removeIf(
            [this](QHash<xcb_window_t, Entry>::iterator it) { return it->use != use_; });
        return result;
    }

    void StartReader() {
        if (wake_.fd < 0) wake_.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_.fd < 0) {
            qCWarning(LogPlatform) << "window events reader: no eventfd:" << strerror(errno);
            return;
        }
        try {
            reader_ = std::jthread([this](std::stop_token stop) { Read(stop); });
        } catch (const std::system_error& e) {
            qCWarning(LogPlatform) << "window events reader not started:" << e.what();
        }
    }

    void Wake() const {
        const std::uint64_t one = 1;
        // A full counter wakes the reader as well.
        [[maybe_unused]] const ssize_t n = ::write(wake_.fd, &one, sizeof one);
    }

    void Read(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "r27-windows");
        // A stop request wakes the reader from its wait.
        const std::stop_callback wake_on_stop(stop, [this] { Wake(); });
        for (;;) {
            int fd = -1;
            {
                Session s(link_, Session::IfIdle{});
                if (stop.stop_requested()) return;
                if (!s.held()) {
                    // A call is running: it reads the connection itself.
                    // Waiting for it on the mutex would have every call
                    // end by waking the reader.
                    std::this_thread::sleep_for(kReaderPause);
                    continue;
                }
                // A connection the server has closed is left to the next
                // call, which opens another and wakes the reader.
                if (s.ok() && s.generation() == generation_) {
                    TakeEvents(s, &Session::NextEvent);
                    if (s.alive()) fd = xcb_get_file_descriptor(s.connection());
                }
            }
            // poll passes over a negative descriptor.
            pollfd fds[2] = {{wake_.fd, POLLIN, 0}, {fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                qCWarning(LogPlatform) << "window events reader:" << strerror(errno);
                return;
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake_.fd, &count, sizeof count);
            }
        }
    }

    // An eventfd, closed with the cache.
    struct WakeCounter {
        int fd = -1;
        ~WakeCounter() {
            if (fd >= 0) ::close(fd);
        }
    };

    Link link_{true};
    // Written to wake the reader.
    WakeCounter wake_;
    // The rest only under the link's mutex.
    std::uint64_t generation_ = 0;
    std::uint64_t use_ = 0;
    QHash<xcb_window_t, Entry> windows_;
    // The window manager's check window, once read, and what it said.
    xcb_window_t check_ = 0;
    bool check_names_itself_ = false;
    bool check_dirty_ = true;
    // The reader thread; it ends once a stop is requested (the cache's end).
    // Last, so that it is joined before any other member goes.
    std::jthread reader_;
};

}  // namespace

QList<TopLevelWindow> ListTopLevelWindows() { return ListWindows(); }

namespace {

TitleCache& Titles() {
    static TitleCache cache;
    return cache;
}

}  // namespace

QList<TopLevelWindow> ListTopLevelWindowTitles() { return Titles().List(); }

struct PendingWindowTitles::Requests {
    bool sent = false;
    StackingCookies cookies{};
    std::uint64_t generation = 0;
};

PendingWindowTitles::PendingWindowTitles() : requests_(std::make_unique<Requests>()) {
    requests_->sent = Titles().Begin(requests_->cookies, requests_->generation);
}

PendingWindowTitles::~PendingWindowTitles() {
    if (requests_->sent) Titles().Drop(requests_->cookies, requests_->generation);
}

QList<TopLevelWindow> PendingWindowTitles::take() {
    if (!requests_->sent) return Titles().List();
    requests_->sent = false;
    return Titles().Take(requests_->cookies, requests_->generation);
}

}  // namespace platform
