#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace keyloom {

// Where Shortcut icons come from, as PNG bytes. Its calls read files and render, so the icon
// provider makes them on a worker thread; implementations must allow that.
class ShortcutIconSource {
public:
    virtual ~ShortcutIconSource() = default;

    // The icon of the Shortcut with this identifier, or none.
    virtual std::optional<QByteArray> fetchIcon(const QString &identifier) const = 0;
    // Every Shortcut's icon that renders, under its identifier as the source spells it; of two
    // Shortcuts with one identifier the later wins.
    virtual QHash<QString, QByteArray> fetchAllIcons() const = 0;
};

} // namespace keyloom
