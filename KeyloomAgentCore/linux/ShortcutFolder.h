#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace keyloom {

// One Shortcut of the keyloom-shortcuts tool: a JSON file "<anything>.json" in the Shortcuts
// folder, e.g. {"name": "Open Terminal", "identifier": "<UUID>", "command": ["gnome-terminal"],
// "icon": "utilities-terminal"}.
struct ShortcutDefinition {
    QString name;                // trimmed, not empty, one line
    QString identifier;          // canonical UUID in upper case
    QStringList command;         // argv: a program (looked up on PATH) and its arguments
    std::optional<QString> icon; // an icon-theme name or the absolute path of an image file
    QString filePath;            // the file it was read from

    bool operator==(const ShortcutDefinition &) const = default;
};

// $XDG_DATA_HOME/KeyloomAgent/Shortcuts/ and the Shortcut files in it. Reads the file system.
namespace ShortcutFolder {

QString path();

struct Listing {
    QList<ShortcutDefinition> shortcuts; // in file-name order
    QStringList problems;                // one line per file that was skipped
};

// Every readable Shortcut file of `folder`; hidden files and other names are not looked at.
Listing read(const QString &folder = path());

// Throws DecodingError naming what is wrong.
ShortcutDefinition parse(const QByteArray &json, const QString &filePath);

// The first Shortcut whose identifier is `identifier` in any letter case; none when `identifier`
// is not a UUID.
std::optional<ShortcutDefinition> find(const QList<ShortcutDefinition> &shortcuts, const QString &identifier);

} // namespace ShortcutFolder
} // namespace keyloom
