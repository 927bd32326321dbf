#include "x11window.h"

#include <QByteArray>
#include <QHash>

#include <xcb/xcb.h>

#include <cstdlib>

namespace x11 {
namespace {

// ICCCM WM_STATE values.
constexpr quint32 kWithdrawnState = 0;
constexpr quint32 kIconicState = 3;
// EWMH source indication: a pager or task bar, that is, the user's own
// request, which window managers do not hold back as focus stealing.
constexpr quint32 kSourcePager = 2;

struct Link {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    QHash<QByteArray, xcb_atom_t> atoms;
};

thread_local Link* t_session = nullptr;

Link* openLink()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return new Link{connection, screens.data->root, {}};
}

void closeLink(Link* link)
{
    if (!link)
        return;
    xcb_disconnect(link->connection);
    delete link;
}

// The connection of one call: the thread's session, else one of its own.
class Use {
public:
    Use() : link_(t_session ? t_session : openLink()), owner_(!t_session) {}
    ~Use()
    {
        if (!link_)
            return;
        // Errors of requests without replies (a window that went away) end
        // up in the event queue; nobody waits for them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(link_->connection))
            std::free(event);
        if (owner_)
            closeLink(link_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    explicit operator bool() const { return link_ && !xcb_connection_has_error(link_->connection); }
    xcb_connection_t* c() const { return link_->connection; }
    xcb_window_t root() const { return link_->root; }

    xcb_atom_t atom(const char* name)
    {
        const QByteArray key(name);
        const auto found = link_->atoms.constFind(key);
        if (found != link_->atoms.cend())
            return *found;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c(), xcb_intern_atom(c(), 0, quint16(key.size()), key.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        if (atom != XCB_ATOM_NONE)
            link_->atoms.insert(key, atom);
        return atom;
    }

    // Waits until the server has carried out every request sent so far, so
    // that the next connection to look sees their effect.
    void sync() { std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr)); }

private:
    Link* link_;
    bool owner_;
};

// A property of 32-bit items of the given type; empty when it is unset, of
// another type, or the window does not exist.
QList<quint32> property32(Use& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x.c(), xcb_get_property(x.c(), 0, window, property, type, 0, 1u << 16), nullptr);
    QList<quint32> values;
    if (reply && reply->format == 32 && reply->type == type) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(data[i]);
    }
    std::free(reply);
    return values;
}

// -1 when the window does not exist.
int mapState(Use& x, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(x.c(), xcb_get_window_attributes(x.c(), window), nullptr);
    const int state = reply ? reply->map_state : -1;
    std::free(reply);
    return state;
}

// -1 when unset.
qint64 wmState(Use& x, xcb_window_t window)
{
    const xcb_atom_t wmStateAtom = x.atom("WM_STATE");
    const QList<quint32> state = property32(x, window, wmStateAtom, wmStateAtom);
    return state.isEmpty() ? -1 : qint64(state.first());
}

// Iconified by the window manager: WM_STATE iconic, or the EWMH hidden
// state on a window that has not been withdrawn.
bool iconified(Use& x, xcb_window_t window)
{
    const qint64 icccm = wmState(x, window);
    if (icccm == kIconicState)
        return true;
    if (icccm == kWithdrawnState)
        return false;
    const xcb_atom_t hidden = x.atom("_NET_WM_STATE_HIDDEN");
    return property32(x, window, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM).contains(hidden);
}

// An EWMH window manager runs when the root's _NET_SUPPORTING_WM_CHECK names
// a window that names itself; a window manager that has ended leaves a stale
// property behind, whose window is gone.
bool windowManagerRunning(Use& x)
{
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const QList<quint32> child = property32(x, x.root(), check, XCB_ATOM_WINDOW);
    if (child.isEmpty() || child.first() == XCB_NONE)
        return false;
    const QList<quint32> self = property32(x, child.first(), check, XCB_ATOM_WINDOW);
    return !self.isEmpty() && self.first() == child.first();
}

void raise(Use& x, xcb_window_t window)
{
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.c(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

}  // namespace

Session::Session()
{
    if (t_session)
        return;
    t_session = openLink();
    owner_ = t_session != nullptr;
}

Session::~Session()
{
    if (!owner_)
        return;
    closeLink(t_session);
    t_session = nullptr;
}

QList<WindowId> topLevelWindows()
{
    Use x;
    if (!x)
        return {};
    if (windowManagerRunning(x)) {
        for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
            const QList<quint32> clients = property32(x, x.root(), x.atom(name), XCB_ATOM_WINDOW);
            if (!clients.isEmpty())
                return clients;
        }
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c(), xcb_query_tree(x.c(), x.root()), nullptr);
    QList<WindowId> windows;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        windows.reserve(count);
        for (int i = 0; i < count; ++i)
            windows.append(children[i]);
    }
    std::free(tree);
    return windows;
}

bool isVisible(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return false;
    const int state = mapState(x, window);
    if (state < 0)
        return false;
    return state != XCB_MAP_STATE_UNMAPPED || iconified(x, window);
}

qint64 windowProcessId(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return 0;
    const QList<quint32> pid = property32(x, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pid.isEmpty() ? 0 : qint64(pid.first());
}

bool hasParentOrOwner(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return false;
    const QList<quint32> owner = property32(x, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    return !owner.isEmpty() && owner.first() != XCB_NONE;
}

bool isMinimized(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return false;
    const int state = mapState(x, window);
    return state >= 0 && state != XCB_MAP_STATE_VIEWABLE && iconified(x, window);
}

void showOnTop(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return;
    xcb_map_window(x.c(), window);
    raise(x, window);
    x.sync();
}

void restore(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return;
    // Mapping an iconic window is the ICCCM way back to the normal state; a
    // window manager receives it as a map request and de-iconifies.
    xcb_map_window(x.c(), window);
    x.sync();
}

void activate(WindowId window)
{
    Use x;
    if (!x || window == XCB_NONE)
        return;
    if (windowManagerRunning(x)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x.atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = kSourcePager;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = XCB_NONE;  // no window of ours is active
        xcb_send_event(x.c(), 0, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else if (mapState(x, window) == XCB_MAP_STATE_VIEWABLE) {
        // Nobody else decides about focus and stacking: the active window is
        // the one on top with the input focus.
        raise(x, window);
        xcb_set_input_focus(x.c(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    x.sync();
}

}  // namespace x11
