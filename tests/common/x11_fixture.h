#pragma once
// The tests' own view of the X display, apart from the code under test: raw
// top-level windows, their map state, the stacking order, the input focus,
// and what a window manager does to a window that it iconifies.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QtGlobal>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace x11_fixture {

class Display {
public:
    Display()
    {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c_))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem <= 0)
            return;
        screen_ = screens.data;
    }
    ~Display()
    {
        for (quint32 window : created_)
            xcb_destroy_window(c_, window);
        sync();
        // The next fixture's connection may get the same window ids: wait
        // until a window manager has let go of these, or it would take a new
        // window for the old one it still manages.
        if (screen_ && windowManagerRunning()) {
            QTest::qWaitFor([this] {
                const QList<quint32> managedNow = property(root(), atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
                return std::none_of(created_.cbegin(), created_.cend(),
                                    [&](quint32 w) { return managedNow.contains(w); });
            }, 5000);
        }
        xcb_disconnect(c_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return screen_ != nullptr; }
    quint32 root() const { return screen_->root; }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, quint16(qstrlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    bool windowManagerRunning()
    {
        const QList<quint32> check = property(root(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
        return !check.isEmpty() && mapState(check.first()) >= 0;
    }

    // A plain top-level window, carrying _NET_WM_PID when pid > 0.  It is
    // destroyed with the fixture.
    quint32 createWindow(qint64 pid, bool mapped, QRect rect = QRect(20, 20, 120, 80))
    {
        const quint32 window = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root(), qint16(rect.x()), qint16(rect.y()),
                          quint16(rect.width()), quint16(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        if (pid > 0) {
            const quint32 value = quint32(pid);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &value);
        }
        if (mapped)
            xcb_map_window(c_, window);
        created_.append(window);
        sync();
        return window;
    }

    void map(quint32 window) { xcb_map_window(c_, window); sync(); }
    void unmap(quint32 window) { xcb_unmap_window(c_, window); sync(); }

    // XCB_MAP_STATE_*, or -1 when the window does not exist.
    int mapState(quint32 window)
    {
        auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const int state = reply ? reply->map_state : -1;
        std::free(reply);
        return state;
    }

    QRect geometry(quint32 window)
    {
        auto* reply = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        const QRect rect = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
        std::free(reply);
        return rect;
    }

    // Top-level windows, bottom first: the client windows in the window
    // manager's stacking order when one runs (it puts each into a frame of
    // its own), else the root's children.
    QList<quint32> stacking()
    {
        if (windowManagerRunning())
            return property(root(), atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        return rootChildren();
    }

    // Whether a window manager has taken the window on (it is in its list).
    bool managed(quint32 window)
    {
        return property(root(), atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW).contains(window);
    }

    // The window's rectangle on the screen, wherever a frame put it.
    QRect screenGeometry(quint32 window)
    {
        const QRect local = geometry(window);
        auto* reply = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root(), 0, 0), nullptr);
        const QRect rect = reply ? QRect(QPoint(reply->dst_x, reply->dst_y), local.size()) : QRect();
        std::free(reply);
        return rect;
    }

    // Asks the window manager to iconify a window, as its minimise button
    // does (ICCCM WM_CHANGE_STATE).
    void requestIconic(quint32 window)
    {
        sendToRoot(window, atom("WM_CHANGE_STATE"), 3);
    }

    // Withdraws a window the ICCCM way: unmap it and tell the window manager.
    void withdraw(quint32 window)
    {
        xcb_unmap_window(c_, window);
        xcb_unmap_notify_event_t event{};
        event.response_type = XCB_UNMAP_NOTIFY;
        event.event = root();
        event.window = window;
        xcb_send_event(c_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        sync();
    }

    // The root's children, bottom first.
    QList<quint32> rootChildren()
    {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root()), nullptr);
        QList<quint32> windows;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                windows.append(children[i]);
        }
        std::free(tree);
        return windows;
    }

    quint32 focus()
    {
        auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const quint32 window = reply ? reply->focus : quint32(XCB_NONE);
        std::free(reply);
        return window;
    }
    void setFocus(quint32 window)
    {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }

    void setWmState(quint32 window, quint32 state)
    {
        const xcb_atom_t wmState = atom("WM_STATE");
        const quint32 value[2] = {state, XCB_NONE};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, value);
        sync();
    }
    void setNetWmStateHidden(quint32 window)
    {
        const quint32 hidden = atom("_NET_WM_STATE_HIDDEN");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
        sync();
    }
    // What a window manager does to a window that it iconifies.
    void iconify(quint32 window)
    {
        xcb_unmap_window(c_, window);
        setWmState(window, 3);
    }

    QList<quint32> property(quint32 window, xcb_atom_t name, xcb_atom_t type)
    {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, name, type, 0, 1024), nullptr);
        QList<quint32> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(data[i]);
        }
        std::free(reply);
        return values;
    }

    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    void sendToRoot(quint32 window, xcb_atom_t type, quint32 value)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        message.data.data32[0] = value;
        xcb_send_event(c_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        sync();
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    QList<quint32> created_;
};

}  // namespace x11_fixture
