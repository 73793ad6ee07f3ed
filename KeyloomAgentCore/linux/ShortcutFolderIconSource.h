#pragma once

#include "KeyloomAgentCore/ShortcutIconSource.h"
#include "KeyloomAgentCore/linux/IconThemeRenderer.h"

#include <QString>

#include <optional>

namespace keyloom {

// Shortcut icons from the "icon" entry of the keyloom-shortcuts tool's Shortcut files (an
// icon-theme name or an absolute image path), rendered at 128 × 128. Thread-safe.
class ShortcutFolderIconSource : public ShortcutIconSource {
public:
    static constexpr int iconSize = 128;

    // `folder` none: ShortcutFolder::path() at each fetch. Make it on the main thread so that the
    // renderer takes the application's icon theme.
    explicit ShortcutFolderIconSource(std::optional<QString> folder = std::nullopt,
                                      IconThemeRenderer renderer = IconThemeRenderer());

    std::optional<QByteArray> fetchIcon(const QString &identifier) const override;
    QHash<QString, QByteArray> fetchAllIcons() const override;

private:
    QString folder() const;

    std::optional<QString> m_folder;
    IconThemeRenderer m_renderer;
};

} // namespace keyloom
