#pragma once

#include <QString>

#include <optional>

namespace keyloom {

// What the agent reads of one installed desktop entry (Type=Application, not hidden, its program
// present), through GIO. Thread-safe; reads files, so not for the main thread.
struct DesktopEntry {
    QString id;             // desktop-file ID without ".desktop"
    QString path;           // the entry's file
    QString program;        // Exec's program as found in PATH, canonical; empty when not found
    QString startupWMClass; // StartupWMClass, may be empty
    bool dbusActivatable = false;

    // The entry with this desktop-file ID (no ".desktop") in $XDG_DATA_HOME and $XDG_DATA_DIRS.
    // The ID must already have passed isValidDesktopAppId.
    static std::optional<DesktopEntry> find(const QString &desktopId);
    // The entry in this file.
    static std::optional<DesktopEntry> load(const QString &path);
};

} // namespace keyloom
