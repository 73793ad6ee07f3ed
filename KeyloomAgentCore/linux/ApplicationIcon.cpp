/*
 * Turns a desktop entry into PNG bytes by reading its Icon value through GLib and passing that
 * name or path to the icon renderer.
 */
#include "KeyloomAgentCore/linux/ApplicationIcon.h"

#include <QFile>

#include <glib.h>

namespace keyloom {

QString desktopEntryIconName(const QString &entryPath)
{
    GKeyFile *file = g_key_file_new();
    QString icon;
    if (g_key_file_load_from_file(file, QFile::encodeName(entryPath).constData(), G_KEY_FILE_NONE, nullptr)) {
        char *value = g_key_file_get_locale_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON,
                                                   nullptr, nullptr);
        // A missing key gives a null value, which becomes an empty string here and which g_free
        // accepts, so neither needs a check.
        icon = QString::fromUtf8(value).trimmed();
        g_free(value);
    }
    g_key_file_free(file);
    return icon;
}

std::optional<QByteArray> renderApplicationIcon(const QString &entryPath, const IconThemeRenderer &renderer, int size)
{
    const QString icon = desktopEntryIconName(entryPath);
    if (icon.isEmpty())
        return std::nullopt;
    return renderer.renderPng(icon, size);
}

} // namespace keyloom
