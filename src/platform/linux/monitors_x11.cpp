// Monitors, the screen and the work area on X11.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "platform/desktop.h"
#include "platform/linux/x11_connection.h"

namespace platform {

using namespace x11;

namespace {

// Rect holds edges, not a size, with right and bottom just outside the area: a 1280x1024 monitor
// at x 1920 becomes {1920, 0, 3200, 1024}.
Rect FromOrigin(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

// RandR 1.5 monitors: what the server itself calls monitors, including the
// ones set up by hand (xrandr --setmonitor) that split or join outputs.
QList<Rect> RandrMonitors(const Session& s) {
    QList<Rect> list;
    xcb_connection_t* c = s.connection();
    // The last argument asks for active monitors only. A failed request ends in an empty list,
    // which makes ListMonitors try the CRTCs instead.
    Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, s.root(), 1), nullptr));
    if (!r) return list;
    // Each entry is followed by its own list of outputs, so entries differ in length and have to
    // be walked with the iterator, not indexed as an array.
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        list.append(FromOrigin(it.data->x, it.data->y, it.data->width, it.data->height));
    }
    return list;
}

// Before RandR 1.5: one monitor per CRTC that shows something.
QList<Rect> RandrCrtcs(const Session& s, bool current) {
    QList<Rect> list;
    xcb_connection_t* c = s.connection();
    std::vector<xcb_randr_crtc_t> crtcs;
    xcb_timestamp_t timestamp = XCB_CURRENT_TIME;
    // The "current" request returns what the server already knows; the older one may make it probe
    // the hardware again, which is slow. It needs RandR 1.3, which the caller has to check.
    if (current) {
        Reply<xcb_randr_get_screen_resources_current_reply_t> r(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, s.root()), nullptr));
        if (!r) return list;
        // The ids lie inside the reply, which goes out of scope with this block, so they are
        // copied out.
        const xcb_randr_crtc_t* p = xcb_randr_get_screen_resources_current_crtcs(r.get());
        crtcs.assign(p, p + xcb_randr_get_screen_resources_current_crtcs_length(r.get()));
        timestamp = r->config_timestamp;
    } else {
        Reply<xcb_randr_get_screen_resources_reply_t> r(xcb_randr_get_screen_resources_reply(
            c, xcb_randr_get_screen_resources(c, s.root()), nullptr));
        if (!r) return list;
        const xcb_randr_crtc_t* p = xcb_randr_get_screen_resources_crtcs(r.get());
        crtcs.assign(p, p + xcb_randr_get_screen_resources_crtcs_length(r.get()));
        timestamp = r->config_timestamp;
    }
    std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
    // The requests go out before the first reply is awaited, so the CRTCs cost about one round
    // trip together instead of one each.
    for (xcb_randr_crtc_t crtc : crtcs)
        cookies.push_back(xcb_randr_get_crtc_info(c, crtc, timestamp));
    for (const auto& cookie : cookies) {
        Reply<xcb_randr_get_crtc_info_reply_t> info(
            xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
        // A CRTC without a mode shows nothing and is left out, as is one whose reply failed.
        if (info && info->mode != XCB_NONE && info->width > 0 && info->height > 0) {
            list.append(FromOrigin(info->x, info->y, info->width, info->height));
        }
    }
    return list;
}

}  // namespace

QList<Rect> ListMonitors() {
    Session s;
    if (!s.ok()) return {};
    xcb_connection_t* c = s.connection();
    QList<Rect> list;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (version) {
            const auto at_least = [&](std::uint32_t major, std::uint32_t minor) {
                // With RandR 1.4, at_least(1, 5) is false and at_least(1, 3) true, so the list
                // comes from RandrCrtcs with the current request.
                return version->major_version > major ||
                       (version->major_version == major && version->minor_version >= minor);
            };
            if (at_least(1, 5)) list = RandrMonitors(s);
            if (list.isEmpty() && at_least(1, 2)) list = RandrCrtcs(s, at_least(1, 3));
        }
    }
    // Failed requests leave the list empty too, so a session that has died is sorted out before
    // the fallback below could pass for a real answer.
    if (!s.alive()) return {};
    // A server without RandR (or with nothing lit) still has its one screen.
    if (list.isEmpty()) list.append(FromOrigin(0, 0, s.screen_width(), s.screen_height()));
    return list;
}

QSize PrimaryScreenSize() {
    Session s;
    if (!s.ok()) return {};
    // The primary monitor's size, as the screen metrics of the program's
    // callers mean it; the X screen spans every monitor. Without RandR 1.5
    // (or without monitors) the X screen is the one screen there is.
    xcb_connection_t* c = s.connection();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            Reply<xcb_randr_get_monitors_reply_t> r(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, s.root(), 1), nullptr));
            if (r) {
                // A default QSize is invalid, which marks that no monitor has been seen yet. The
                // first one is the answer when none is flagged as primary.
                QSize first;
                for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const QSize size(it.data->width, it.data->height);
                    if (it.data->primary) return size;
                    if (!first.isValid()) first = size;
                }
                if (first.isValid() && !first.isEmpty()) return first;
            }
        }
    }
    if (!s.alive()) return {};
    return QSize(s.screen_width(), s.screen_height());
}

// The strip between the bottom of the work area and the bottom of the screen, over the full width.
// On a 1920x1080 screen with a work area of 0, 0, 1920, 1040 the result is {0, 1040, 1920, 1080}.
Rect TaskbarRect() {
    Session s;
    if (!s.ok()) return {};
    const auto area_cookie = RequestProperty(s, s.root(), s.atom(Atom::NetWorkarea), 64 * 1024);
    const auto desktop_cookie = RequestProperty(s, s.root(), s.atom(Atom::NetCurrentDesktop), 4);
    const QList<std::uint32_t> area = TakeProperty(s, area_cookie).Items32();
    const QList<std::uint32_t> desktop = TakeProperty(s, desktop_cookie).Items32();
    if (area.size() < 4) return {};
    // _NET_WORKAREA holds x, y, width, height for each desktop in turn.
    qsizetype index = desktop.isEmpty() ? 0 : static_cast<qsizetype>(desktop[0]);
    // A desktop number beyond the list falls back to the first desktop: with 8 values, desktop 2
    // would need 12.
    if ((index + 1) * 4 > area.size()) index = 0;
    const int area_bottom =
        static_cast<int>(area[index * 4 + 1]) + static_cast<int>(area[index * 4 + 3]);
    const int screen_bottom = s.screen_height();
    // A panel at the top or side leaves the work area reaching the screen's bottom, so there is no
    // strip to report.
    if (area_bottom <= 0 || area_bottom >= screen_bottom) return {};
    return Rect{0, area_bottom, s.screen_width(), screen_bottom};
}

}  // namespace platform
