#pragma once
// The top-level windows a process shows on the X display: their titles, as
// a user (or a screen reader) would see them appear.  Used to tell when a
// program started as a real process has reached a given window.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace e2e {

class XWindows {
public:
    XWindows() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
        m_nameAtom = atom("_NET_WM_NAME");
        m_utf8Atom = atom("UTF8_STRING");
    }
    ~XWindows() { xcb_disconnect(m_connection); }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_connection) && m_pidAtom && m_nameAtom; }

    // Titles of the mapped top-level windows of the process.  Under a window
    // manager a program's window is a child of the manager's frame, so the
    // search goes down through windows that carry no process id.
    QStringList titlesOf(qint64 pid) const
    {
        QStringList titles;
        collectTitles(m_root, quint32(pid), 0, titles);
        return titles;
    }

private:
    void collectTitles(xcb_window_t parent, quint32 pid, int depth, QStringList& titles) const
    {
        const auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = children[i];
            const auto attributes = reply(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, w), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const QByteArray pidBytes = property(w, m_pidAtom, XCB_ATOM_CARDINAL);
            if (pidBytes.size() < 4) {
                if (depth < 2)
                    collectTitles(w, pid, depth + 1, titles);
                continue;
            }
            if (*reinterpret_cast<const quint32*>(pidBytes.constData()) == pid)
                titles << QString::fromUtf8(property(w, m_nameAtom, m_utf8Atom));
        }
    }

    template <typename T>
    static std::unique_ptr<T, decltype(&std::free)> reply(T* r)
    {
        return {r, &std::free};
    }

    xcb_atom_t atom(const char* name) const
    {
        const auto r = reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr));
        return r ? r->atom : XCB_ATOM_NONE;
    }

    QByteArray property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) const
    {
        const auto r = reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, w, name, type, 0, 1024), nullptr));
        if (!r)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_nameAtom = XCB_ATOM_NONE;
    xcb_atom_t m_utf8Atom = XCB_ATOM_NONE;
};

// Waits until the process shows a window with one of the titles; gives that
// title, or what it showed instead: an error box, or its end.
inline QString wait_for_window(const XWindows& x, QProcess& p, const QStringList& wanted, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QStringList seen;
    while (!deadline.hasExpired()) {
        if (p.state() == QProcess::NotRunning)
            return QStringLiteral("ended with %1").arg(p.exitCode());
        seen = x.titlesOf(p.processId());
        for (const QString& title : seen)
            if (wanted.contains(title) || title == QStringLiteral("错误"))
                return title;
        p.waitForFinished(10);
    }
    return QStringLiteral("no window in time; showing: ") + seen.join(QStringLiteral(", "));
}

}  // namespace e2e
