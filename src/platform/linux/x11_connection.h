#pragma once
// The desktop backend's connection to the X server and the small helpers the
// window and monitor operations share. Internal to src/platform/linux/.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace platform::x11 {

/// The atoms the backend uses, interned together once per connection.
enum class Atom {
    NetClientListStacking,
    NetSupportingWmCheck,
    NetWmName,
    Utf8String,
    NetWmPid,
    WmState,
    NetWmState,
    NetWmStateHidden,
    NetWmStateMaximizedVert,
    NetWmStateMaximizedHorz,
    NetWmStateAbove,
    NetActiveWindow,
    NetFrameExtents,
    NetMoveResizeWindow,
    NetWorkarea,
    NetCurrentDesktop,
    WmHints,
    NetWmWindowType,
    NetWmWindowTypeToolbar,
    MotifWmHints,
    CompoundText,
    Count
};

/// ICCCM WM_STATE values.
enum WmStateValue : std::uint32_t { kWithdrawnState = 0, kNormalState = 1, kIconicState = 3 };

/// A connection to the X server, opened when first needed and kept; it is
/// opened again when it broke (the server went away) or when DISPLAY now
/// names another server.
class Link {
public:
    /// keep_events: the events are the owner's to read (it selects some on
    /// windows); otherwise they are dropped whenever an operation starts or
    /// ends.
    explicit Link(bool keep_events) : keep_events_(keep_events) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

private:
    friend class Session;
    bool Open(const QByteArray& display);
    void Close();

    const bool keep_events_;
    std::recursive_mutex mutex_;
    // Events read at the start of an operation, the owner's to take.
    std::deque<xcb_generic_event_t*> events_;
    xcb_connection_t* connection_ = nullptr;
    QByteArray display_;  // the DISPLAY the connection was opened for
    xcb_screen_t* screen_ = nullptr;
    std::array<xcb_atom_t, static_cast<size_t>(Atom::Count)> atoms_{};
    std::uint64_t generation_ = 0;  // counts the connections opened
};

/// One operation's use of a connection: the process's shared one, or a link
/// of the caller's own. Holding a Session keeps other threads off the
/// connection for the operation's duration.
class Session {
public:
    Session();
    explicit Session(Link& link);
    /// Attaches to the connection the link has open, if any, and never
    /// opens, reopens or closes one, and only when no other operation holds
    /// the link (held() says): for a thread that reads a link's events while
    /// no operation runs.
    struct IfIdle {};
    Session(Link& link, IfIdle);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// False when a Session(link, IfIdle) found the link held; it is then
    /// not ok() either.
    bool held() const { return held_; }
    /// False when there is no usable X server; every other member is then
    /// meaningless and the operation gives its empty result.
    bool ok() const { return connection_ != nullptr; }
    /// False once the server has gone away during the operation.
    bool alive() const;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const;
    int screen_width() const;
    int screen_height() const;
    xcb_atom_t atom(Atom a) const;
    /// The next event of a link that keeps its events, nullptr when there
    /// is none; the caller frees it.
    xcb_generic_event_t* NextEvent() const;
    /// As NextEvent, but only of those read already: never reads the socket.
    xcb_generic_event_t* NextQueuedEvent() const;
    /// Differs from one connection to the next the link opens: what a
    /// caller remembers of an earlier connection is then out of date.
    std::uint64_t generation() const;

    /// Sends what is buffered and waits until the server has handled it, so
    /// that the next connection (or the window manager) sees its effects.
    void Sync() const;

private:
    // The next of the events read at the start, else what poll gives.
    xcb_generic_event_t* NextEventBy(xcb_generic_event_t* (*poll)(xcb_connection_t*)) const;
    Link& link_;
    xcb_connection_t* connection_ = nullptr;
    bool held_ = true;
};

/// A property value as read, cut to what was asked for.
struct Property {
    bool present = false;  // false: no such property, or no such window
    xcb_atom_t type = XCB_ATOM_NONE;
    int format = 0;  // 8, 16 or 32
    QByteArray bytes;
    bool cut_short = false;  // the value goes on beyond bytes

    /// The value as 32-bit items (empty unless format is 32).
    QList<std::uint32_t> Items32() const;
};

/// The ICCCM state a WM_STATE property holds; withdrawn without one.
std::uint32_t WmStateOf(const Property& p);

/// Asks for a property; the reply is collected with TakeProperty, so that
/// many requests can be in flight at once. max_bytes caps the value read.
xcb_get_property_cookie_t RequestProperty(const Session& s, xcb_window_t window, xcb_atom_t atom,
                                          std::uint32_t max_bytes);
Property TakeProperty(const Session& s, xcb_get_property_cookie_t cookie);
Property ReadProperty(const Session& s, xcb_window_t window, xcb_atom_t atom,
                      std::uint32_t max_bytes);

/// How the bytes of a text property are to be read, by its type.
enum class TextEncoding { Utf8, String, CompoundText };
TextEncoding EncodingOf(const Session& s, xcb_atom_t type);

/// Text of a name property (WM_NAME, _NET_WM_NAME, WM_CLASS parts). Bytes
/// up to the first NUL; UTF8_STRING as UTF-8; COMPOUND_TEXT as X defines it
/// (DecodeCompoundText); STRING (and any other type) as UTF-8 when the bytes
/// are valid UTF-8, else as Latin-1. Many programs store UTF-8 under STRING,
/// while Latin-1 text that happens to be valid UTF-8 needs unlikely pairs
/// such as "Ã©". When the value was cut_short, a character cut in two at the
/// end is left out rather than making the whole text look like Latin-1.
QString DecodeText(const QByteArray& bytes, TextEncoding encoding, bool cut_short);

/// Compound Text (the COMPOUND_TEXT type): ASCII, Latin-1 and the other
/// ISO 8859 parts, GB 2312, JIS X 0208 and 0212, KS C 5601, UTF-8 segments
/// and extended segments, as designated by its escape sequences. What cannot
/// be decoded becomes U+FFFD.
QString DecodeCompoundText(const QByteArray& bytes);

/// The window of a running EWMH window manager, or 0 when none runs (the
/// root's _NET_SUPPORTING_WM_CHECK names a window that names itself).
xcb_window_t EwmhWindowManager(const Session& s);

/// Frees replies of xcb, which are malloc'ed.
struct FreeDeleter {
    void operator()(void* p) const;
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace platform::x11
