#pragma once

#include <QString>

namespace keyloom {

// Calls org.freedesktop.Application.Activate of a running D-Bus activatable application, which owns
// its desktop-file ID as a bus name. False when nothing owns that name (so the call would start a
// new copy instead), or the call fails or times out. Blocks on the session bus: not for the main
// thread; callable from any thread.
bool activateDBusApplication(const QString &desktopId);

// The object path of an application's org.freedesktop.Application: "/" and the ID with "." as "/"
// and "-" as "_".
QString dbusApplicationPath(const QString &desktopId);

} // namespace keyloom
