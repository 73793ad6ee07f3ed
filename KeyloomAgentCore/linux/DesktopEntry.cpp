/*
 * Reads desktop entries through GIO, found by ID or loaded from a file, and copies what is needed
 * into a plain DesktopEntry. Both ways in end in entryOf, which takes over the GIO object and
 * turns a null one into none.
 */
#include "KeyloomAgentCore/linux/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>

#include <gio/gdesktopappinfo.h>

namespace keyloom {

namespace {

QString takeString(char *text)
{
    // Takes ownership of text; null gives an empty string.
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QString canonicalProgram(const char *executable)
{
    if (!executable || !*executable)
        return {};
    // Resolving symbolic links gives one path per program, however the entry names it.
    const QString found = takeString(g_find_program_in_path(executable));
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

std::optional<DesktopEntry> entryOf(GDesktopAppInfo *info)
{
    if (!info)
        return std::nullopt;
    DesktopEntry entry;
    entry.path = QString::fromUtf8(g_desktop_app_info_get_filename(info));
    // An entry read from a file has no ID of its own: its file name stands in.
    const char *id = g_app_info_get_id(G_APP_INFO(info));
    entry.id = id ? QString::fromUtf8(id) : QFileInfo(entry.path).fileName();
    // Drops the 8 characters of ".desktop".
    if (entry.id.endsWith(QLatin1StringView(".desktop")))
        entry.id.chop(8);
    entry.program = canonicalProgram(g_app_info_get_executable(G_APP_INFO(info)));
    entry.startupWMClass = QString::fromUtf8(g_desktop_app_info_get_startup_wm_class(info));
    entry.dbusActivatable = g_desktop_app_info_get_boolean(info, "DBusActivatable");
    // Released only now, because GIO's returned strings belong to info and are copied above.
    g_object_unref(info);
    return entry;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::find(const QString &desktopId)
{
    return entryOf(g_desktop_app_info_new((desktopId + QLatin1StringView(".desktop")).toUtf8().constData()));
}

std::optional<DesktopEntry> DesktopEntry::load(const QString &path)
{
    return entryOf(g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData()));
}

} // namespace keyloom
