/*
 * Pins the built-in decks and the rules for building, reading and writing a deck. The two default
 * decks are compared field by field against literal tables, so an edit to a deck has to be
 * repeated here. Other tests cover the category names, the slot sorting done by the constructor,
 * and the JSON form. Constructing sorts the tiles by slot while reading keeps the order of the
 * array, so the two ways of making a deck are tested apart.
 */
#include "protocol/DeckTemplate.h"
#include "protocol/DeckTemplates.h"
#include "protocol/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace keyloom;

namespace {

// One expected app tile. It has no slot field because the position in the table gives the slot.
struct Row {
    const char *label;
    const char *bundleId;
    const char *iconName;
    const char *alternate; // nullptr: no alternates
};

// Compares a deck with its table, tile by tile. The function returns void so that it may use
// ASSERT; a wrong tile count ends this function before the loop pairs tiles with rows, but does
// not by itself end the calling test.
void expectDeck(const DeckTemplate &deck, const char *id, const char *name, const std::vector<Row> &rows)
{
    EXPECT_EQ(deck.id, QString::fromLatin1(id));
    EXPECT_EQ(deck.name, QString::fromLatin1(name));
    ASSERT_EQ(deck.tiles.size(), qsizetype(rows.size()));
    for (qsizetype i = 0; i < deck.tiles.size(); ++i) {
        const DeckTile &tile = deck.tiles.at(i);
        const Row &row = rows.at(std::size_t(i));
        SCOPED_TRACE(row.label);
        // Slots count from 1 without gaps: index 0 is slot 1, and index 11, the last of twelve, is
        // slot 12.
        EXPECT_EQ(tile.slot, i + 1);
        EXPECT_EQ(tile.kind, DeckTileKind::app);
        EXPECT_EQ(tile.label, QString::fromLatin1(row.label));
        EXPECT_EQ(tile.bundleId, QString::fromLatin1(row.bundleId));
        EXPECT_EQ(tile.id, tile.bundleId);
        EXPECT_EQ(tile.iconName, QString::fromLatin1(row.iconName));
        // A tile without alternates must have the field absent; an empty list would fail here.
        if (row.alternate)
            EXPECT_EQ(tile.alternateBundleIds, QStringList{QString::fromLatin1(row.alternate)});
        else
            EXPECT_FALSE(tile.alternateBundleIds.has_value());
        // Tests presence and not content, so even an empty string in one of these fields fails.
        EXPECT_FALSE(tile.actionId || tile.shortcutIdentifier || tile.iconSymbol);
    }
}

// Label, bundle id and tile id all end up as the same string, which lets the sorting test below
// identify tiles by id alone.
DeckTile app(qint64 slot, const char *bundleId)
{
    return DeckTile::appTile(slot, QString::fromLatin1(bundleId), QString::fromLatin1(bundleId));
}

} // namespace

// The raw string of a category is also the id of its deck, so the constants in DeckTemplates and
// the enum table must change together. The order is checked twice because allCases follows the
// enum table while orderedCategories is a list of its own.
TEST(DeckCategoryTest, RawValuesNamesAndOrder)
{
    EXPECT_EQ(rawValue(DeckCategoryID::streaming), QStringLiteral("streaming"));
    EXPECT_EQ(rawValue(DeckCategoryID::gaming), QStringLiteral("gaming"));
    EXPECT_EQ(displayName(DeckCategoryID::streaming), QStringLiteral("Streaming"));
    EXPECT_EQ(displayName(DeckCategoryID::gaming), QStringLiteral("Gaming"));
    EXPECT_EQ(QString(DeckTemplates::streamingId), rawValue(DeckCategoryID::streaming));
    EXPECT_EQ(QString(DeckTemplates::gamingId), rawValue(DeckCategoryID::gaming));

    const auto cases = allCases<DeckCategoryID>();
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0], DeckCategoryID::streaming);
    EXPECT_EQ(cases[1], DeckCategoryID::gaming);
    EXPECT_EQ(DeckTemplates::orderedCategories[0], DeckCategoryID::streaming);
    EXPECT_EQ(DeckTemplates::orderedCategories[1], DeckCategoryID::gaming);

    // Matching is exact: other capitals, a mere prefix such as "stream", and the empty string
    // yield no category instead of a default.
    for (const char *raw : {"Streaming", "GAMING", "stream", ""})
        EXPECT_FALSE(enumFromRaw<DeckCategoryID>(QString::fromLatin1(raw)).has_value()) << raw;
}

// Row order is part of the expectation, since it fixes the slots. The filter tests rely on it too:
// they take Settings from this deck by index 11.
TEST(DeckTemplatesTest, StreamingDefaultDeck)
{
    expectDeck(DeckTemplates::streaming(), "streaming", "Streaming",
               {
                   {"OBS", "com.obsproject.obs-studio", "obs", "com.obsproject.OBS"},
                   {"Discord", "com.hnc.Discord", "discord", "com.discord.Discord"},
                   {"Chrome", "com.google.Chrome", "chrome", nullptr},
                   {"Safari", "com.apple.Safari", "safari", nullptr},
                   {"Spotify", "com.spotify.client", "spotify", nullptr},
                   {"Twitch", "com.twitch.desktop", "twitch", nullptr},
                   {"Streamlabs", "com.streamlabs.desktop", "streamlabs", nullptr},
                   {"Messages", "com.apple.MobileSMS", "messages", nullptr},
                   {"Music", "com.apple.Music", "music", nullptr},
                   {"Terminal", "com.apple.Terminal", "terminal", nullptr},
                   {"Finder", "com.apple.finder", "finder", nullptr},
                   {"Settings", "com.apple.systempreferences", "settings", "com.apple.SystemPreferences"},
               });
}

// Apps found in both decks have the same ids, icon and alternates but not always the same slot:
// OBS is slot 1 in streaming and slot 8 here.
TEST(DeckTemplatesTest, GamingDefaultDeck)
{
    expectDeck(DeckTemplates::gaming(), "gaming", "Gaming",
               {
                   {"Steam", "com.valvesoftware.steam", "steam", nullptr},
                   {"Discord", "com.hnc.Discord", "discord", "com.discord.Discord"},
                   {"GeForce NOW", "com.nvidia.geforcenow", "geforcenow", nullptr},
                   {"Epic Games", "com.epicgames.EpicGamesLauncher", "epic", nullptr},
                   {"Safari", "com.apple.Safari", "safari", nullptr},
                   {"Messages", "com.apple.MobileSMS", "messages", nullptr},
                   {"Spotify", "com.spotify.client", "spotify", nullptr},
                   {"OBS", "com.obsproject.obs-studio", "obs", "com.obsproject.OBS"},
                   {"Terminal", "com.apple.Terminal", "terminal", nullptr},
                   {"Finder", "com.apple.finder", "finder", nullptr},
                   {"Music", "com.apple.Music", "music", nullptr},
                   {"Settings", "com.apple.systempreferences", "settings", "com.apple.SystemPreferences"},
               });
}

// A caller may edit the deck it receives. Clearing the tiles and renaming the local copy must
// leave later calls with twelve tiles and the name "Gaming"; a deck handed out as shared mutable
// state would fail this.
TEST(DeckTemplatesTest, TemplateForHandsOutIndependentCopies)
{
    EXPECT_EQ(DeckTemplates::templateFor(DeckCategoryID::streaming), DeckTemplates::streaming());
    DeckTemplate gaming = DeckTemplates::templateFor(DeckCategoryID::gaming);
    EXPECT_EQ(gaming, DeckTemplates::gaming());
    ASSERT_EQ(gaming.tiles.size(), 12);
    EXPECT_EQ(gaming.tiles.first().label, QStringLiteral("Steam"));

    gaming.tiles.clear();
    gaming.name = QStringLiteral("changed");
    EXPECT_EQ(DeckTemplates::gaming().tiles.size(), 12);
    EXPECT_EQ(DeckTemplates::templateFor(DeckCategoryID::gaming).name, QStringLiteral("Gaming"));
}

// Slots 3, 1, 3, 2 come out as 1, 2, 3, 3. The two tiles sharing slot 3 keep the order they were
// given in, "first" before "second", and neither is dropped as a duplicate.
TEST(DeckTemplateTest, ConstructorSortsBySlotStably)
{
    DeckTile firstThree = app(3, "first");
    DeckTile secondThree = app(3, "second");
    const DeckTemplate deck(QStringLiteral("d"), QStringLiteral("D"),
                            {firstThree, app(1, "one"), secondThree, app(2, "two")});
    QStringList order;
    for (const DeckTile &tile : deck.tiles)
        order.append(tile.id);
    EXPECT_EQ(order, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("first"),
                                  QStringLiteral("second")}));
}

// Slot 5 stays ahead of slot 2, so code that receives a decoded deck cannot assume that its tiles
// are sorted by slot. The unknown key "extra" is ignored and does not cause an error.
TEST(DeckTemplateTest, ReadingKeepsTheArrayOrder)
{
    const DeckTemplate deck = DeckTemplates::decodeTemplate(
        R"({"id":"d","name":"D","extra":1,"tiles":[{"slot":5,"label":"e","bundleId":"e"},{"slot":2,"label":"b","bundleId":"b"}]})");
    ASSERT_EQ(deck.tiles.size(), 2);
    EXPECT_EQ(deck.tiles.at(0).slot, 5);
    EXPECT_EQ(deck.tiles.at(1).slot, 2);

    // Empty strings and an empty tile list are valid values; a missing key is what gets refused,
    // as the next test shows.
    const DeckTemplate empty = DeckTemplates::decodeTemplate(R"({"id":"","name":"","tiles":[]})");
    EXPECT_TRUE(empty.tiles.isEmpty());
}

// Covers missing keys, null or wrongly typed values, a top-level array, cut-off text and empty
// input. One bad tile refuses the whole deck: the unknown kind "widget" sits in the second tile,
// after a valid first one. Syntax errors and structural errors both surface as DecodingError, so a
// caller needs one handler.
TEST(DeckTemplateTest, RefusesMalformedDecks)
{
    const char *rows[] = {
        R"({"name":"D","tiles":[]})",
        R"({"id":"d","tiles":[]})",
        R"({"id":"d","name":"D"})",
        R"({"id":"d","name":null,"tiles":[]})",
        R"({"id":"d","name":"D","tiles":{}})",
        R"({"id":"d","name":"D","tiles":[{"slot":1,"label":"a","bundleId":"a"},{"slot":2,"label":"b","bundleId":"b","kind":"widget"}]})",
        R"({"id":"d","name":"D","tiles":[1]})",
        R"([{"id":"d","name":"D","tiles":[]}])",
        R"({"id":"d","name":"D","tiles":[])",
        "",
    };
    for (const char *json : rows) {
        SCOPED_TRACE(json);
        EXPECT_THROW(DeckTemplates::decodeTemplate(QByteArray(json)), DecodingError);
    }
}

// Goes through the JSON value alone, without text. Reading does not sort, so equality also shows
// that the tiles are written in their own order.
TEST(DeckTemplatesTest, DefaultDecksRoundTrip)
{
    for (const DeckCategoryID category : DeckTemplates::orderedCategories) {
        const DeckTemplate deck = DeckTemplates::templateFor(category);
        EXPECT_EQ(DeckTemplate::fromJson(deck.toJson()), deck) << rawValue(category).toStdString();
    }
}

// The text itself is pinned, not just its meaning, so a change of indentation or key order fails.
// Nesting adds four spaces a level: deck keys at 4, tile keys at 12, entries of the alternates at
// 16. Sorted keys put "alternateBundleIds" directly before "bundleId".
TEST(DeckTemplatesTest, StreamingJsonIsPrettyWithSortedKeys)
{
    const QByteArray json = DeckTemplates::streamingJSON();
    EXPECT_TRUE(json.startsWith("{\n    \"id\": \"streaming\",\n    \"name\": \"Streaming\",\n    \"tiles\": [\n"))
        << json.left(120).toStdString();
    EXPECT_TRUE(json.contains("\"alternateBundleIds\": [\n                \"com.obsproject.OBS\"\n            ],\n"
                              "            \"bundleId\": \"com.obsproject.obs-studio\",\n"));
    // The indented text must also read back as the same deck, which ties the pinned text to the
    // template it came from.
    EXPECT_EQ(DeckTemplates::decodeTemplate(json), DeckTemplates::streaming());
}
