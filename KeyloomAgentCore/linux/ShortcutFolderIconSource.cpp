/*
 * Supplies PNG icons for Shortcuts by reading their files and rendering the icon each one names.
 * Both fetches read the folder anew and keep no list between calls, so changed Shortcut files
 * count from the next fetch.
 */
#include "KeyloomAgentCore/linux/ShortcutFolderIconSource.h"

#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/linux/ShortcutFolder.h"

namespace keyloom {

ShortcutFolderIconSource::ShortcutFolderIconSource(std::optional<QString> folder, IconThemeRenderer renderer)
    : m_folder(std::move(folder))
    , m_renderer(std::move(renderer))
{
}

QString ShortcutFolderIconSource::folder() const
{
    return m_folder.value_or(ShortcutFolder::path());
}

std::optional<QByteArray> ShortcutFolderIconSource::fetchIcon(const QString &identifier) const
{
    // The same lookup as "keyloom-shortcuts run": the first file with that identifier in any case.
    const std::optional<ShortcutDefinition> shortcut = ShortcutFolder::find(ShortcutFolder::read(folder()).shortcuts, identifier);
    // An unknown or malformed identifier and a Shortcut without an icon all give none.
    if (!shortcut || !shortcut->icon)
        return std::nullopt;
    return m_renderer.renderPng(*shortcut->icon, iconSize);
}

QHash<QString, QByteArray> ShortcutFolderIconSource::fetchAllIcons() const
{
    QHash<QString, QByteArray> icons;
    for (const ShortcutDefinition &shortcut : ShortcutFolder::read(folder()).shortcuts) {
        if (!shortcut.icon || !ShortcutsCatalog::isShortcutIdentifier(shortcut.identifier))
            continue;
        // An icon that cannot be rendered is left out, so a key in the result has image data.
        if (std::optional<QByteArray> png = m_renderer.renderPng(*shortcut.icon, iconSize))
            icons.insert(shortcut.identifier, std::move(*png));
    }
    return icons;
}

} // namespace keyloom
