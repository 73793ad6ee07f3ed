#pragma once

#include "KeyloomAgentCore/linux/IconThemeRenderer.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace keyloom {

// The Icon key of the desktop entry at `entryPath`, or an empty string. Reads the file.
QString desktopEntryIconName(const QString &entryPath);

// The entry's icon rendered by `renderer` at size × size as PNG bytes; none when the entry names no
// icon or it cannot be found or decoded. Reads files: not for the main thread.
std::optional<QByteArray> renderApplicationIcon(const QString &entryPath, const IconThemeRenderer &renderer,
                                                int size = IconThemeRenderer::defaultSize);

} // namespace keyloom
