#include "KeyloomAgentCore/linux/DesktopAppIds.h"

#include <QHash>

namespace keyloom {

namespace {

// Left: an identifier the decks use. Right: the same application's desktop-file IDs on Linux.
// Safari, Messages, Music, Terminal, Finder and Settings have no Linux build, so no entry: another
// program in their place would be a different application.
const QHash<QString, QStringList> &aliases()
{
    static const QHash<QString, QStringList> table = [] {
        const QStringList obs{QStringLiteral("com.obsproject.Studio"), QStringLiteral("obs")};
        const QStringList discord{QStringLiteral("com.discordapp.Discord"), QStringLiteral("discord")};
        return QHash<QString, QStringList>{
            {QStringLiteral("com.obsproject.obs-studio"), obs},
            {QStringLiteral("com.obsproject.OBS"), obs},
            {QStringLiteral("com.hnc.Discord"), discord},
            {QStringLiteral("com.discord.Discord"), discord},
            {QStringLiteral("com.google.Chrome"), {QStringLiteral("google-chrome")}},
            {QStringLiteral("com.spotify.client"), {QStringLiteral("com.spotify.Client"), QStringLiteral("spotify")}},
            {QStringLiteral("com.valvesoftware.steam"),
             {QStringLiteral("steam"), QStringLiteral("com.valvesoftware.Steam")}},
        };
    }();
    return table;
}

bool isIdCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'_' || u == u'-';
}

} // namespace

bool isValidDesktopAppId(QStringView bundleId)
{
    if (bundleId.isEmpty() || bundleId.contains(QLatin1StringView("..")))
        return false;
    for (const QChar c : bundleId)
        if (!isIdCharacter(c))
            return false;
    return true;
}

QStringList desktopAppIdCandidates(const QString &bundleId)
{
    QStringList ids{bundleId};
    for (const QString &alias : aliases().value(bundleId))
        if (!ids.contains(alias))
            ids.append(alias);
    return ids;
}

} // namespace keyloom
