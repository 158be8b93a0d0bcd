#include "platform/linux/x11_connection.h"

#include <QStringDecoder>
#include <array>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

namespace {

constexpr std::array<const char*, static_cast<size_t>(Atom::Count)> kAtomNames = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "WM_STATE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_ABOVE",
    "_NET_ACTIVE_WINDOW",
    "_NET_FRAME_EXTENTS",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "WM_HINTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_MOTIF_WM_HINTS",
    "COMPOUND_TEXT",
};

// The one connection the operations share. They run on the UI thread, but a
// mutex costs nothing here and keeps a stray caller on another thread from
// interleaving requests on the same connection.
Link& SharedLink() {
    static Link link(false);
    return link;
}

// Errors of requests whose replies nobody collects, and events (none are
// selected, but the server sends some regardless), queue up in the
// connection. Reading them also notices a server that has gone away: its
// closed socket reads as end of file and marks the connection broken.
void Drain(xcb_connection_t* c) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

}  // namespace

void Link::Close() {
    for (xcb_generic_event_t* e : events_) std::free(e);
    events_.clear();
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    screen_ = nullptr;
    display_.clear();
}

bool Link::Open(const QByteArray& display) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screen_number);
    // xcb_connect never gives null; a failed connection is an object in the
    // error state that still has to be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == screen_number) {
            screen = it.data;
            break;
        }
    }
    if (!screen) {
        xcb_disconnect(c);
        return false;
    }
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies;
    for (size_t i = 0; i < kAtomNames.size(); ++i) {
        cookies[i] =
            xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    bool all = true;
    for (size_t i = 0; i < kAtomNames.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (r) {
            atoms_[i] = r->atom;
        } else {
            all = false;
        }
    }
    if (!all) {
        xcb_disconnect(c);
        return false;
    }
    connection_ = c;
    screen_ = screen;
    display_ = display;
    ++generation_;
    return true;
}

void FreeDeleter::operator()(void* p) const { std::free(p); }

Session::Session() : Session(SharedLink()) {}

Session::Session(Link& link) : link_(link) {
    link.mutex_.lock();
    const char* env = std::getenv("DISPLAY");
    const QByteArray display = env ? QByteArray(env) : QByteArray();
    if (link.connection_) {
        if (link.keep_events_) {
            // Read as Drain does, to notice a server that has gone away
            // before anything is written to its closed socket, which would
            // raise SIGPIPE; the events stay the owner's.
            while (xcb_generic_event_t* e = xcb_poll_for_event(link.connection_))
                link.events_.push_back(e);
        } else {
            Drain(link.connection_);
        }
        if (xcb_connection_has_error(link.connection_) || link.display_ != display) link.Close();
    }
    if (!link.connection_ && !display.isEmpty()) link.Open(display);
    connection_ = link.connection_;
}

Session::Session(Link& link, IfIdle) : link_(link) {
    held_ = link.mutex_.try_lock();
    if (held_) connection_ = link.connection_;
}

Session::~Session() {
    if (!held_) return;
    if (connection_ && !link_.keep_events_) Drain(connection_);
    link_.mutex_.unlock();
}

bool Session::alive() const { return connection_ && !xcb_connection_has_error(connection_); }

xcb_window_t Session::root() const { return link_.screen_->root; }
int Session::screen_width() const { return link_.screen_->width_in_pixels; }
int Session::screen_height() const { return link_.screen_->height_in_pixels; }
xcb_atom_t Session::atom(Atom a) const { return link_.atoms_[static_cast<size_t>(a)]; }
xcb_generic_event_t* Session::NextEventBy(xcb_generic_event_t* (*poll)(xcb_connection_t*)) const {
    if (!link_.events_.empty()) {
        xcb_generic_event_t* e = link_.events_.front();
        link_.events_.pop_front();
        return e;
    }
    return connection_ ? poll(connection_) : nullptr;
}

xcb_generic_event_t* Session::NextEvent() const { return NextEventBy(xcb_poll_for_event); }

xcb_generic_event_t* Session::NextQueuedEvent() const {
    return NextEventBy(xcb_poll_for_queued_event);
}

std::uint64_t Session::generation() const { return link_.generation_; }

void Session::Sync() const {
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

QList<std::uint32_t> Property::Items32() const {
    QList<std::uint32_t> items;
    if (format != 32) return items;
    const qsizetype n = bytes.size() / 4;
    items.resize(n);
    std::memcpy(items.data(), bytes.constData(), static_cast<size_t>(n) * 4);
    return items;
}

std::uint32_t WmStateOf(const Property& p) {
    const QList<std::uint32_t> items = p.Items32();
    return items.isEmpty() ? kWithdrawnState : items[0];
}

xcb_get_property_cookie_t RequestProperty(const Session& s, xcb_window_t window, xcb_atom_t atom,
                                          std::uint32_t max_bytes) {
    // The length is counted in 32-bit units.
    return xcb_get_property(s.connection(), 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            (max_bytes + 3) / 4);
}

Property TakeProperty(const Session& s, xcb_get_property_cookie_t cookie) {
    Property p;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(s.connection(), cookie, &error));
    std::free(error);  // BadWindow: the window has gone; the property is absent
    if (!r || r->type == XCB_ATOM_NONE) return p;
    const int length = xcb_get_property_value_length(r.get());
    if (length < 0) return p;
    p.present = true;
    p.type = r->type;
    p.format = r->format;
    p.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), length);
    p.cut_short = r->bytes_after > 0;
    return p;
}

Property ReadProperty(const Session& s, xcb_window_t window, xcb_atom_t atom,
                      std::uint32_t max_bytes) {
    return TakeProperty(s, RequestProperty(s, window, atom, max_bytes));
}

TextEncoding EncodingOf(const Session& s, xcb_atom_t type) {
    if (type == s.atom(Atom::Utf8String)) return TextEncoding::Utf8;
    if (type == s.atom(Atom::CompoundText)) return TextEncoding::CompoundText;
    return TextEncoding::String;
}

QString DecodeText(const QByteArray& bytes, TextEncoding encoding, bool cut_short) {
    const qsizetype nul = bytes.indexOf('\0');
    QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    // A character cut in two at the end of Compound Text decodes as U+FFFD
    // for the half that came.
    if (encoding == TextEncoding::CompoundText) return DecodeCompoundText(text);
    if (nul < 0 && cut_short) {
        // Drop the lead byte and continuation bytes of a UTF-8 sequence that
        // the cut left incomplete: "票" is E7 A5 A8, so ... E7 A5 loses E7 A5.
        qsizetype lead = text.size() - 1;
        while (lead >= 0 && lead >= text.size() - 4 &&
               (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        if (lead >= 0) {
            const auto b = static_cast<unsigned char>(text[lead]);
            const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (text.size() - lead < need) text.truncate(lead);
        }
    }
    if (encoding == TextEncoding::Utf8) return QString::fromUtf8(text);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(text);
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(text);
}

xcb_window_t EwmhWindowManager(const Session& s) {
    const QList<std::uint32_t> on_root =
        ReadProperty(s, s.root(), s.atom(Atom::NetSupportingWmCheck), 4).Items32();
    if (on_root.isEmpty() || on_root[0] == 0) return 0;
    // A window manager that has ended leaves the property on the root; its
    // check window is gone then, so the second read finds nothing.
    const QList<std::uint32_t> on_check =
        ReadProperty(s, on_root[0], s.atom(Atom::NetSupportingWmCheck), 4).Items32();
    if (on_check.isEmpty() || on_check[0] != on_root[0]) return 0;
    return on_root[0];
}

}  // namespace platform::x11
