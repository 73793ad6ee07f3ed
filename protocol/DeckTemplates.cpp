/*
 * Holds the two default decks as tables of twelve keys and serves them by category or as JSON.
 * Each table is turned into a DeckTemplate on the first request and kept for the life of the
 * process; later requests copy it. Reading a deck from bytes goes through the strict JSON helpers
 * first and then DeckTemplate::fromJson, so both syntax and field errors surface as DecodingError.
 */
#include "protocol/DeckTemplates.h"

#include "protocol/JsonCoding.h"

#include <QJsonDocument>

namespace keyloom {

namespace {

// The literals are read as Latin-1, so text beyond that range would come out wrong. Without an
// alternate the list stays unset, not empty, and toJson then leaves its key out.
DeckTile app(qint64 slot, const char *label, const char *bundleId, const char *iconName,
             const char *alternate = nullptr)
{
    std::optional<QStringList> alternates;
    if (alternate)
        alternates = QStringList{QString::fromLatin1(alternate)};
    return DeckTile::appTile(slot, QString::fromLatin1(label), QString::fromLatin1(bundleId),
                             QString::fromLatin1(iconName), alternates);
}

// The slot numbers decide the order, since the constructor sorts by them; moving a row without
// changing its number has no effect.
DeckTemplate makeStreaming()
{
    return DeckTemplate(QString(DeckTemplates::streamingId), QStringLiteral("Streaming"),
                        {
                            app(1, "OBS", "com.obsproject.obs-studio", "obs", "com.obsproject.OBS"),
                            app(2, "Discord", "com.hnc.Discord", "discord", "com.discord.Discord"),
                            app(3, "Chrome", "com.google.Chrome", "chrome"),
                            app(4, "Safari", "com.apple.Safari", "safari"),
                            app(5, "Spotify", "com.spotify.client", "spotify"),
                            app(6, "Twitch", "com.twitch.desktop", "twitch"),
                            app(7, "Streamlabs", "com.streamlabs.desktop", "streamlabs"),
                            app(8, "Messages", "com.apple.MobileSMS", "messages"),
                            app(9, "Music", "com.apple.Music", "music"),
                            app(10, "Terminal", "com.apple.Terminal", "terminal"),
                            app(11, "Finder", "com.apple.finder", "finder"),
                            app(12, "Settings", "com.apple.systempreferences", "settings",
                                "com.apple.SystemPreferences"),
                        });
}

// Nine of the apps also stand in the streaming table, most at other slots: Spotify is 5 there and
// 7 here. A changed bundle id or alternate has to be entered in both tables.
DeckTemplate makeGaming()
{
    return DeckTemplate(QString(DeckTemplates::gamingId), QStringLiteral("Gaming"),
                        {
                            app(1, "Steam", "com.valvesoftware.steam", "steam"),
                            app(2, "Discord", "com.hnc.Discord", "discord", "com.discord.Discord"),
                            app(3, "GeForce NOW", "com.nvidia.geforcenow", "geforcenow"),
                            app(4, "Epic Games", "com.epicgames.EpicGamesLauncher", "epic"),
                            app(5, "Safari", "com.apple.Safari", "safari"),
                            app(6, "Messages", "com.apple.MobileSMS", "messages"),
                            app(7, "Spotify", "com.spotify.client", "spotify"),
                            app(8, "OBS", "com.obsproject.obs-studio", "obs", "com.obsproject.OBS"),
                            app(9, "Terminal", "com.apple.Terminal", "terminal"),
                            app(10, "Finder", "com.apple.finder", "finder"),
                            app(11, "Music", "com.apple.Music", "music"),
                            app(12, "Settings", "com.apple.systempreferences", "settings",
                                "com.apple.SystemPreferences"),
                        });
}

} // namespace

DeckTemplate DeckTemplates::streaming()
{
    // A function-local static is initialized once even when several threads make the first call
    // together.
    static const DeckTemplate deck = makeStreaming();
    return deck;
}

DeckTemplate DeckTemplates::gaming()
{
    static const DeckTemplate deck = makeGaming();
    return deck;
}

DeckTemplate DeckTemplates::templateFor(DeckCategoryID category)
{
    switch (category) {
    case DeckCategoryID::streaming:
        return streaming();
    case DeckCategoryID::gaming:
        return gaming();
    }
    // A value outside the enumerators, such as one from a cast, falls back to the streaming deck.
    return streaming();
}

DeckTemplate DeckTemplates::decodeTemplate(const QByteArray &json)
{
    // The tiles keep the order of the array here, unlike the built-in decks, which pass through
    // the sorting constructor.
    return DeckTemplate::fromJson(Json::parseObject(json));
}

QByteArray DeckTemplates::streamingJSON()
{
    return QJsonDocument(streaming().toJson()).toJson(QJsonDocument::Indented);
}

} // namespace keyloom
