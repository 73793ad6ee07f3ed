/*
 * Pins down how a deck is checked before it is stored, how it is fitted to a computer, and how the
 * errors read. The helpers build tiles and decks, some of them incomplete, and validationError
 * turns the exception thrown by DeckStore::validate into an optional that a table row can compare.
 * A bad deck makes validate throw for the first offence it meets; a good one comes back
 * renumbered. Fitting is a separate step: normalize drops application tiles or switches their ids
 * by what the fake workspace reports.
 */
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/decks/DeckStoreError.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"

#include "protocol/BuiltinAction.h"
#include "protocol/DeckTemplates.h"
#include "protocol/JsonCoding.h"

#include <gtest/gtest.h>

#include <functional>

using namespace keyloom;
using keyloom::testing::FakeWorkspace;

namespace {

// The id serves as the label too, since no test here looks at an app tile's label.
DeckTile app(qint64 slot, const QString &bundleId)
{
    return DeckTile::appTile(slot, bundleId, bundleId);
}

DeckTile shortcut(qint64 slot, const QString &identifier)
{
    return DeckTile::shortcutTile(slot, QStringLiteral("Run"), identifier);
}

// Goes through the plain constructor, because shortcutTile takes an identifier and this tile must
// have none; validate answers it with decodingFailed.
DeckTile incompleteShortcut(qint64 slot)
{
    return DeckTile(slot, QStringLiteral("Run"), QString(), DeckTileKind::shortcut);
}

// Built without a BuiltinAction, so the tile has the action kind but no action id.
DeckTile incompleteAction(qint64 slot)
{
    return DeckTile(slot, QStringLiteral("Act"), QStringLiteral("x"), DeckTileKind::action);
}

// Tiles given in list order; the constructor's slot sort is bypassed on purpose.
DeckTemplate deckOf(QList<DeckTile> tiles)
{
    DeckTemplate deck;
    deck.id = QStringLiteral("streaming");
    deck.name = QStringLiteral("Mine");
    deck.tiles = std::move(tiles);
    return deck;
}

// Slots run from 1 and ids from 0, so a count of 25 gives slots 1 to 25 and org.example.App0 to
// org.example.App24, with no id repeated.
QList<DeckTile> distinctApps(int count)
{
    QList<DeckTile> tiles;
    for (int i = 0; i < count; ++i)
        tiles.append(app(i + 1, QStringLiteral("org.example.App%1").arg(i)));
    return tiles;
}

// An empty result means the deck was accepted. An exception of another type is not caught here and
// fails the calling test.
std::optional<DeckStoreError> validationError(const DeckTemplate &deck)
{
    try {
        DeckStore::validate(deck);
    } catch (const DeckStoreError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(DeckStoreErrorTest, TextsAndEquality)
{
    const struct {
        DeckStoreError error;
        const char *text;
    } rows[] = {
        {DeckStoreError::tooManyTiles(24), "A deck can have at most 24 tiles."},
        {DeckStoreError::duplicateBundleId(QStringLiteral("com.apple.Safari")), "com.apple.Safari is already on the deck."},
        {DeckStoreError::duplicateBundleId(QString()), " is already on the deck."},
        {DeckStoreError::duplicateAction(QStringLiteral("system.volume.up")), "system.volume.up is already on the deck."},
        {DeckStoreError::duplicateShortcut(QStringLiteral("AAAA")), "That Shortcut is already on the deck."},
        {DeckStoreError::unknownCategory(QStringLiteral("party")), "Unknown deck category: party."},
        // A value is inserted verbatim, placeholders and all.
        {DeckStoreError::unknownCategory(QStringLiteral("%@%lld")), "Unknown deck category: %@%lld."},
        {DeckStoreError::encodingFailed(), "Could not save the deck."},
        {DeckStoreError::decodingFailed(), "Could not read the saved deck."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.errorDescription(), QString::fromUtf8(row.text));
        EXPECT_STREQ(row.error.what(), row.text);
    }

    // Equality needs the same kind and the same value: 24 differs from 25, and the value a under
    // two kinds is not equal. Case counts, so a and A differ.
    EXPECT_EQ(DeckStoreError::tooManyTiles(24), DeckStoreError::tooManyTiles(24));
    EXPECT_FALSE(DeckStoreError::tooManyTiles(24) == DeckStoreError::tooManyTiles(25));
    EXPECT_FALSE(DeckStoreError::duplicateAction(QStringLiteral("a")) == DeckStoreError::duplicateBundleId(QStringLiteral("a")));
    EXPECT_FALSE(DeckStoreError::duplicateShortcut(QStringLiteral("a")) == DeckStoreError::duplicateShortcut(QStringLiteral("A")));
}

TEST(DeckValidationTest, FirstOffenceDecides)
{
    const QString safari = QStringLiteral("com.apple.Safari");
    const QString volumeUp = rawValue(BuiltinAction::volumeUp);
    const QString uuid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");

    // Holds both offences at once: 25 tiles, and App0 at list positions 0 and 1. The row that
    // expects tooManyTiles therefore proves that the length is checked before duplicates.
    QList<DeckTile> tooLongWithDuplicates = distinctApps(25);
    tooLongWithDuplicates[1] = tooLongWithDuplicates[0];

    const struct {
        const char *name;
        QList<DeckTile> tiles;
        std::optional<DeckStoreError> expected;
    } rows[] = {
        {"24 tiles pass", distinctApps(24), std::nullopt},
        {"25 tiles", distinctApps(25), DeckStoreError::tooManyTiles(24)},
        {"length before duplicates", tooLongWithDuplicates, DeckStoreError::tooManyTiles(24)},
        {"same app", {app(1, safari), app(2, safari)}, DeckStoreError::duplicateBundleId(safari)},
        {"empty bundle ids", {app(1, QString()), app(2, QString())}, DeckStoreError::duplicateBundleId(QString())},
        {"bundle ids differ in case", {app(1, safari), app(2, safari.toLower())}, std::nullopt},
        // Two ids of one application (an alias) are two strings.
        {"aliases", {app(1, QStringLiteral("com.hnc.Discord")), app(2, QStringLiteral("com.discord.Discord"))}, std::nullopt},
        {"same action",
         {DeckTile::actionTile(1, BuiltinAction::volumeUp), DeckTile::actionTile(2, BuiltinAction::volumeUp)},
         DeckStoreError::duplicateAction(volumeUp)},
        {"same Shortcut", {shortcut(1, uuid), shortcut(2, uuid)}, DeckStoreError::duplicateShortcut(uuid)},
        {"Shortcuts differ in case", {shortcut(1, uuid), shortcut(2, uuid.toLower())}, std::nullopt},
        {"kinds are compared apart", {app(1, volumeUp), DeckTile::actionTile(2, BuiltinAction::volumeUp)}, std::nullopt},
        {"Shortcut without identifier before a duplicate",
         {incompleteShortcut(1), app(2, safari), app(3, safari)}, DeckStoreError::decodingFailed()},
        {"duplicate before a Shortcut without identifier",
         {app(1, safari), app(2, safari), incompleteShortcut(3)}, DeckStoreError::duplicateBundleId(safari)},
        {"action without id", {incompleteAction(1)}, DeckStoreError::decodingFailed()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<DeckStoreError> error = validationError(deckOf(row.tiles));
        // A mismatch in presence is reported here without stopping the loop; the guard below then
        // keeps an empty optional from being dereferenced.
        EXPECT_EQ(error.has_value(), row.expected.has_value());
        if (error && row.expected) {
            EXPECT_EQ(*error, *row.expected) << error->what();
        }
    }
}

TEST(DeckValidationTest, RenumbersInListOrderAndRederivesIds)
{
    // Slots 5, 2 and 9 come in the list order a, b, c. Sorting by slot would put b first, so the
    // expected slots 1, 2, 3 for a, b, c show that list position decides.
    DeckTile stale = app(9, QStringLiteral("c"));
    // Set after construction, so the id no longer agrees with the tile's content; validate must
    // replace it with c.
    stale.id = QStringLiteral("stale-id");
    const DeckTemplate validated =
        DeckStore::validate(deckOf({app(5, QStringLiteral("a")), shortcut(2, QStringLiteral("b")), stale}));

    EXPECT_EQ(validated.id, QStringLiteral("streaming"));
    EXPECT_EQ(validated.name, QStringLiteral("Mine"));
    ASSERT_EQ(validated.tiles.size(), 3);
    const char *ids[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(validated.tiles[i].slot, i + 1);
        EXPECT_EQ(validated.tiles[i].id, QString::fromLatin1(ids[i]));
    }
    EXPECT_EQ(validated.tiles[1].kind, DeckTileKind::shortcut);
}

TEST(DeckValidationTest, NormalizeFitsToInstalledApplications)
{
    // With nothing installed all the template's tiles go, yet the deck keeps its id and name.
    const FakeWorkspace nothing;
    const DeckTemplate gaming = DeckStore::normalize(DeckTemplates::gaming(), nothing.client());
    EXPECT_EQ(gaming.id, QStringLiteral("gaming"));
    EXPECT_EQ(gaming.name, QStringLiteral("Gaming"));
    EXPECT_TRUE(gaming.tiles.isEmpty());

    // The alternate is chosen when only it is installed; action and Shortcut tiles stay; slots close up.
    const FakeWorkspace some({QStringLiteral("com.obsproject.OBS"), QStringLiteral("com.apple.Terminal")});
    // Traced by slot: 2 is kept under its alternate id, 4 is dropped because Safari is absent, 6
    // is an action and needs no application, 8 is installed. Three tiles remain and take slots 1,
    // 2 and 3.
    const DeckTemplate mixed =
        DeckStore::normalize(DeckTemplate(QStringLiteral("streaming"), QStringLiteral("S"),
                                          {DeckTile::appTile(2, QStringLiteral("OBS"), QStringLiteral("com.obsproject.obs-studio"),
                                                             QStringLiteral("obs"), QStringList{QStringLiteral("com.obsproject.OBS")}),
                                           app(4, QStringLiteral("com.apple.Safari")),
                                           DeckTile::actionTile(6, BuiltinAction::volumeMute),
                                           app(8, QStringLiteral("com.apple.Terminal"))}),
                             some.client());
    ASSERT_EQ(mixed.tiles.size(), 3);
    EXPECT_EQ(mixed.tiles[0].bundleId, QStringLiteral("com.obsproject.OBS"));
    // The id follows the alternate that was chosen, not the bundle id the tile came with.
    EXPECT_EQ(mixed.tiles[0].id, QStringLiteral("com.obsproject.OBS"));
    EXPECT_EQ(mixed.tiles[1].kind, DeckTileKind::action);
    EXPECT_EQ(mixed.tiles[2].bundleId, QStringLiteral("com.apple.Terminal"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mixed.tiles[i].slot, i + 1);
}
