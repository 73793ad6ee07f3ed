#pragma once

#include <QList>
#include <QString>

namespace keyloom {

// Asks the window manager (EWMH _NET_ACTIVE_WINDOW, as a pager would) to activate the topmost
// top-level window that belongs to one of `pids` (_NET_WM_PID) or, when `wmClass` is not empty,
// whose WM_CLASS instance or class equals it. False without an X display or an EWMH window manager,
// without such a window, or when the X server refuses the request.
//
// One X connection per call, through xcb, so it may be called from any thread; it waits on the
// X server, so not from the main thread.
bool activateX11Window(const QList<qint64> &pids, const QString &wmClass);

} // namespace keyloom
