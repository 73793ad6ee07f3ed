/*
 * Brings an application's topmost window to the front by asking the window manager through the
 * EWMH _NET_ACTIVE_WINDOW message. activateX11Window() opens a connection for the one call, checks
 * that the window manager supports the message, collects the client windows, picks the highest one
 * whose process ID or WM_CLASS matches, and sends the request. The steps share the Connection,
 * whose destructor closes it on every return path. Each failure ends in false.
 */
#include "KeyloomAgentCore/linux/X11WindowActivator.h"

#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace keyloom {

namespace {

// The pager's source indication: window managers honour it without focus-stealing checks.
constexpr uint32_t sourcePager = 2;

// Owns the xcb connection and the EWMH data; copying is deleted because a second destructor would
// free both again.
struct Connection {
    xcb_connection_t *connection = nullptr;
    int screen = 0;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;

    Connection()
    {
        // xcb_connect reads DISPLAY itself; without one it reports an error connection.
        connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection))
            return;
        xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
    }
    ~Connection()
    {
        if (ewmhReady)
            xcb_ewmh_connection_wipe(&ewmh);
        // xcb_connect returns an object even on failure, so it is disconnected in either case.
        xcb_disconnect(connection);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool usable() const { return ewmhReady && !xcb_connection_has_error(connection); }
    // Valid only once ewmhReady is true, because the EWMH initialisation fills the screens array.
    xcb_window_t root() const { return ewmh.screens[screen]->root; }
};

bool supportsActiveWindow(Connection &x)
{
    xcb_ewmh_get_atoms_reply_t supported;
    if (!xcb_ewmh_get_supported_reply(&x.ewmh, xcb_ewmh_get_supported(&x.ewmh, x.screen), &supported, nullptr))
        return false;
    bool found = false;
    for (uint32_t i = 0; i < supported.atoms_len && !found; ++i)
        found = supported.atoms[i] == x.ewmh._NET_ACTIVE_WINDOW;
    // The atoms lie inside the reply, so it is freed after the search.
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return found;
}

// Top-level windows, bottom to top.
std::vector<xcb_window_t> clientWindows(Connection &x)
{
    std::vector<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t clients;
    // The stacking list is preferred. The plain client list is the fallback, ordered by mapping
    // age, so its last window is the newest rather than the topmost. With neither, the result is
    // empty.
    if (xcb_ewmh_get_client_list_stacking_reply(&x.ewmh, xcb_ewmh_get_client_list_stacking(&x.ewmh, x.screen),
                                                &clients, nullptr) ||
        xcb_ewmh_get_client_list_reply(&x.ewmh, xcb_ewmh_get_client_list(&x.ewmh, x.screen), &clients, nullptr)) {
        windows.assign(clients.windows, clients.windows + clients.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&clients);
    }
    return windows;
}

bool wmClassEquals(xcb_get_property_reply_t *reply, const QByteArray &wmClass)
{
    // A window without the property, or one closed meanwhile, ends here. Otherwise "foo\0Foo\0" is
    // compared as "foo" and "Foo", exactly and with case.
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return false;
    // "instance\0class\0"
    const auto *data = static_cast<const char *>(xcb_get_property_value(reply));
    const QByteArray value(data, xcb_get_property_value_length(reply));
    for (const QByteArray &part : value.split('\0'))
        if (!part.isEmpty() && part == wmClass)
            return true;
    return false;
}

// The topmost window of the application, or XCB_NONE. All properties are asked for first and
// read afterwards: one round trip instead of one per window.
xcb_window_t topmostWindowOf(Connection &x, const std::vector<xcb_window_t> &windows, const QList<qint64> &pids,
                             const QByteArray &wmClass)
{
    std::vector<xcb_get_property_cookie_t> pidCookies, classCookies;
    for (const xcb_window_t window : windows) {
        pidCookies.push_back(xcb_ewmh_get_wm_pid(&x.ewmh, window));
        if (!wmClass.isEmpty())
            classCookies.push_back(
                xcb_get_property(x.connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    }
    std::vector<bool> matches(windows.size(), false);
    for (size_t i = 0; i < windows.size(); ++i) {
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&x.ewmh, pidCookies[i], &pid, nullptr) && pids.contains(qint64(pid)))
            matches[i] = true;
        // The class reply is fetched even after a pid match, since each cookie's reply has to be
        // taken from the connection and freed.
        if (!wmClass.isEmpty()) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(x.connection, classCookies[i], nullptr);
            if (wmClassEquals(reply, wmClass))
                matches[i] = true;
            std::free(reply);
        }
    }
    // Counts down without letting the unsigned index wrap: three windows are tried as 2, 1, 0, and
    // an empty list skips the loop.
    for (size_t i = windows.size(); i-- > 0;)
        if (matches[i])
            return windows[i];
    return XCB_NONE;
}

bool requestActivation(Connection &x, xcb_window_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.ewmh._NET_ACTIVE_WINDOW;
    event.data.data32[0] = sourcePager;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_NONE;
    // The message goes to the root window with both substructure masks, which is how EWMH has
    // window managers receive it.
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(x.connection, 0, x.root(),
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char *>(&event));
    // Waits for the server, so the event is processed before the connection closes. True means the
    // server accepted it, not that the window manager acted on it.
    xcb_generic_error_t *error = xcb_request_check(x.connection, cookie);
    const bool accepted = error == nullptr && !xcb_connection_has_error(x.connection);
    std::free(error);
    return accepted;
}

} // namespace

bool activateX11Window(const QList<qint64> &pids, const QString &wmClass)
{
    if (pids.isEmpty() && wmClass.isEmpty())
        return false;
    Connection x;
    if (!x.usable() || !supportsActiveWindow(x))
        return false;
    const xcb_window_t window = topmostWindowOf(x, clientWindows(x), pids, wmClass.toUtf8());
    return window != XCB_NONE && requestActivation(x, window);
}

} // namespace keyloom
