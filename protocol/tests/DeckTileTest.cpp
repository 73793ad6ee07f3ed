/*
 * Exercises the volume actions and the deck tile type against tables of expected values: the raw
 * strings, labels and symbols of the actions, then the tile's id rule, factories, slot change,
 * bundle id list and JSON form. Two helpers carry the JSON checks, one turning a tile into compact
 * bytes and one turning text into a tile. The golden rows run through both directions, while the
 * reading and refusal tables only read. Expected tiles are mostly built by the same constructor
 * and factories that earlier tests check field by field, so a broken id rule shows up in several
 * tests at once.
 */
#include "protocol/BuiltinAction.h"
#include "protocol/DeckTile.h"
#include "protocol/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

using namespace keyloom;

namespace {

// QJsonObject keeps its keys sorted, so a tile has one fixed compact form whatever order its
// fields were inserted in. The golden rows must therefore list their keys alphabetically and
// without white space.
QByteArray compactBytes(const DeckTile &tile)
{
    return QJsonDocument(tile.toJson()).toJson(QJsonDocument::Compact);
}

// The text goes through the parser and then through the tile reader, and either stage may throw
// DecodingError. A test that expects a throw from here does not tell which stage refused the
// input.
DeckTile decode(const char *json)
{
    return DeckTile::fromJson(Json::parseObject(QByteArray(json)));
}

} // namespace

// The table is in the order that allCases returns, because the loop pairs the two by index. Moving
// an action in its enum means moving its row too.
TEST(BuiltinActionTest, LabelsSymbolsAndOrder)
{
    struct Row {
        BuiltinAction action;
        const char *raw;
        const char *labelUtf8;
        const char *symbol;
    };
    const Row rows[] = {
        {BuiltinAction::volumeDown, "system.volume.down", "Vol \xE2\x88\x92", "speaker.wave.1.fill"},
        {BuiltinAction::volumeUp, "system.volume.up", "Vol +", "speaker.wave.3.fill"},
        {BuiltinAction::volumeMute, "system.volume.mute", "Mute", "speaker.slash.fill"},
    };
    const auto cases = allCases<BuiltinAction>();
    // This has to be a fatal assertion: the loop below is bounded by the number of cases, so with
    // more cases than rows it would read past the end of the array.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[i], row.action);
        EXPECT_EQ(rawValue(row.action), QString::fromLatin1(row.raw));
        // The lookup returns an optional, and an empty optional never equals a plain value, so a
        // failed lookup fails here without a separate has_value check.
        EXPECT_EQ(enumFromRaw<BuiltinAction>(QString::fromLatin1(row.raw)), row.action);
        // Comparing UTF-8 bytes makes look-alike characters differ. The label for volume down is
        // four ASCII bytes, "Vol ", plus three bytes for the minus sign, which gives the 7 checked
        // after the loop; an ASCII hyphen would give 5.
        EXPECT_EQ(BuiltinActions::label(row.action).toUtf8(), QByteArray(row.labelUtf8));
        EXPECT_EQ(BuiltinActions::iconSymbol(row.action), QString::fromLatin1(row.symbol));
    }
    // U+2212, not an ASCII hyphen.
    EXPECT_EQ(BuiltinActions::label(BuiltinAction::volumeDown).toUtf8().size(), 7);
}

// Raw strings are matched whole: case is not folded, surrounding spaces are not trimmed, and a
// mere prefix or the empty string finds nothing.
TEST(BuiltinActionTest, RawValuesMatchExactly)
{
    for (const char *raw : {"system.volume.Up", "SYSTEM.VOLUME.MUTE", " system.volume.up", "system.volume.up ",
                            "system.volume", ""}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(enumFromRaw<BuiltinAction>(QString::fromLatin1(raw)).has_value());
    }
}

// An app tile takes its bundle id as id. An action takes its actionId and a shortcut its
// shortcutIdentifier, and each falls back to the bundle id only when that value is absent.
TEST(DeckTileTest, IdRuleOfTheMemberwiseConstructor)
{
    struct Row {
        const char *name;
        DeckTileKind kind;
        // Absent and empty are different inputs in this table. QString() is a present, empty
        // identifier and yields an empty id, whereas std::nullopt yields the bundle id.
        std::optional<QString> actionId;
        std::optional<QString> shortcutIdentifier;
        QString expectedId;
    };
    const QString bundle = QStringLiteral("com.example.App");
    // The rows also carry the identifier of the wrong kind to prove it is not borrowed: an action
    // with no actionId but with shortcut identifier "S" gets "com.example.App", not "S".
    const Row rows[] = {
        {"app ignores other ids", DeckTileKind::app, QStringLiteral("system.volume.up"), QStringLiteral("S"), bundle},
        {"action uses actionId", DeckTileKind::action, QStringLiteral("system.volume.up"), std::nullopt,
         QStringLiteral("system.volume.up")},
        {"action with empty actionId", DeckTileKind::action, QString(), std::nullopt, QString()},
        {"action without actionId", DeckTileKind::action, std::nullopt, QStringLiteral("S"), bundle},
        {"shortcut uses identifier", DeckTileKind::shortcut, QStringLiteral("A"), QStringLiteral("S"),
         QStringLiteral("S")},
        {"shortcut with empty identifier", DeckTileKind::shortcut, std::nullopt, QString(), QString()},
        {"shortcut without identifier", DeckTileKind::shortcut, QStringLiteral("A"), std::nullopt, bundle},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DeckTile tile(4, QStringLiteral("L"), bundle, row.kind, row.actionId, row.shortcutIdentifier);
        EXPECT_EQ(tile.id, row.expectedId);
        // The static rule and the constructor must agree, so that an id computed without building
        // a tile matches the one the tile would carry.
        EXPECT_EQ(DeckTile::idFor(row.kind, bundle, row.actionId, row.shortcutIdentifier), row.expectedId);
    }
}

TEST(DeckTileTest, FactoriesFillTheirFields)
{
    const DeckTile app = DeckTile::appTile(1, QStringLiteral("OBS"), QStringLiteral("com.obsproject.obs-studio"),
                                           QStringLiteral("obs"), QStringList{QStringLiteral("com.obsproject.OBS")});
    // Whole-tile equality against the long constructor checks every compared field at once,
    // including that "obs" lands in the icon name and that the icon symbol stays absent.
    EXPECT_EQ(app, DeckTile(1, QStringLiteral("OBS"), QStringLiteral("com.obsproject.obs-studio"), DeckTileKind::app,
                            std::nullopt, std::nullopt, QStringLiteral("obs"), std::nullopt,
                            QStringList{QStringLiteral("com.obsproject.OBS")}));
    EXPECT_EQ(app.id, QStringLiteral("com.obsproject.obs-studio"));

    // Only a slot and an action go in. The id, label and symbol must come out as the ones listed
    // for that action in the first test of this file.
    const DeckTile action = DeckTile::actionTile(2, BuiltinAction::volumeMute);
    EXPECT_EQ(action.id, QStringLiteral("system.volume.mute"));
    EXPECT_EQ(action.kind, DeckTileKind::action);
    EXPECT_EQ(action.actionId, QStringLiteral("system.volume.mute"));
    EXPECT_EQ(action.label, QStringLiteral("Mute"));
    EXPECT_EQ(action.iconSymbol, QStringLiteral("speaker.slash.fill"));
    // The bundle id is a plain string rather than an optional, so tiles that have none hold an
    // empty one.
    EXPECT_EQ(action.bundleId, QString());
    // An optional converts to true when it holds a value, even an empty string, so this demands
    // that the three fields are absent and not merely blank.
    EXPECT_FALSE(action.shortcutIdentifier || action.iconName || action.alternateBundleIds);

    const QString identifier = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const DeckTile shortcut =
        DeckTile::shortcutTile(3, QStringLiteral("Lights"), identifier, DeckTile::defaultShortcutSymbol);
    EXPECT_EQ(shortcut.id, identifier);
    EXPECT_EQ(shortcut.kind, DeckTileKind::shortcut);
    EXPECT_EQ(shortcut.shortcutIdentifier, identifier);
    EXPECT_EQ(shortcut.iconSymbol, QStringLiteral("arrow.triangle.turn.up.right.diamond.fill"));
    EXPECT_EQ(shortcut.bundleId, QString());
    EXPECT_FALSE(shortcut.actionId || shortcut.iconName || shortcut.alternateBundleIds);
    // The factory does not fill in the default symbol by itself. A caller that wants it passes
    // defaultShortcutSymbol, as above.
    EXPECT_FALSE(DeckTile::shortcutTile(3, QStringLiteral("Lights"), identifier).iconSymbol.has_value());
}

// Moving a tile runs the id rule again, so an id that was set explicitly does not survive the
// move.
TEST(DeckTileTest, WithSlotRederivesTheIdAndKeepsTheRest)
{
    // The tile is read from JSON because that is a way to give it an id that differs from the
    // derived one. The other optional fields are filled so that losing one in the move would be
    // noticed.
    DeckTile tile = decode(R"({"slot":7,"label":"Up","bundleId":"","kind":"action","actionId":"system.volume.up",)"
                           R"("iconName":"n","iconSymbol":"s","alternateBundleIds":["x"],"id":"custom"})");
    // If the custom id were not kept on reading, the check for the rederived id below would prove
    // nothing, so the test stops here.
    ASSERT_EQ(tile.id, QStringLiteral("custom"));

    const DeckTile moved = tile.withSlot(2);
    EXPECT_EQ(moved.id, QStringLiteral("system.volume.up"));
    EXPECT_EQ(moved.slot, 2);
    // The original is patched in the two fields that may change, the id from "custom" to
    // "system.volume.up" and the slot from 7 to 2. Equality then shows that everything else was
    // carried over.
    tile.id = moved.id;
    tile.slot = 2;
    EXPECT_EQ(moved, tile);
}

TEST(DeckTileTest, AllBundleIdsKeepsOrderDuplicatesAndEmpties)
{
    EXPECT_EQ(DeckTile::appTile(1, QStringLiteral("A"), QStringLiteral("a")).allBundleIds(),
              QStringList{QStringLiteral("a")});
    // The tile's own bundle id comes first and the alternates follow untouched: "a" with the
    // alternates "b", "" and "a" gives "a", "b", "", "a". Callers that need unique or non-empty
    // ids have to filter for themselves.
    EXPECT_EQ(DeckTile::appTile(1, QStringLiteral("A"), QStringLiteral("a"), std::nullopt,
                                QStringList{QStringLiteral("b"), QString(), QStringLiteral("a")})
                  .allBundleIds(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("a")}));
    // A tile without a bundle id still yields one entry, the empty string, so a non-empty list
    // does not mean that there is a usable id.
    EXPECT_EQ(DeckTile::actionTile(1, BuiltinAction::volumeUp).allBundleIds(), QStringList{QString()});
}

// These bytes fix the written form: a change in key names, in the handling of absent fields or in
// number formatting fails here.
TEST(DeckTileTest, WritesGoldenJson)
{
    struct Row {
        const char *name;
        DeckTile tile;
        QByteArray json;
    };
    // An absent optional leaves its key out, whereas a present but empty one is written as "" or
    // []. The slot in the last row, 9223372036854775807, has no exact double representation, so it
    // must be written as an integer to keep its final digits.
    const Row rows[] = {
        {"app without alternates",
         DeckTile::appTile(1, QStringLiteral("OBS"), QStringLiteral("com.obsproject.obs-studio"), QStringLiteral("obs")),
         R"({"bundleId":"com.obsproject.obs-studio","iconName":"obs","id":"com.obsproject.obs-studio","kind":"app","label":"OBS","slot":1})"},
        {"app without icon name", DeckTile::appTile(2, QStringLiteral("A"), QStringLiteral("a")),
         R"({"bundleId":"a","id":"a","kind":"app","label":"A","slot":2})"},
        {"app with alternates",
         DeckTile::appTile(12, QStringLiteral("Settings"), QStringLiteral("com.apple.systempreferences"),
                           QStringLiteral("settings"), QStringList{QStringLiteral("com.apple.SystemPreferences")}),
         R"({"alternateBundleIds":["com.apple.SystemPreferences"],"bundleId":"com.apple.systempreferences","iconName":"settings","id":"com.apple.systempreferences","kind":"app","label":"Settings","slot":12})"},
        {"action with UTF-8 label", DeckTile::actionTile(3, BuiltinAction::volumeDown),
         "{\"actionId\":\"system.volume.down\",\"bundleId\":\"\",\"iconSymbol\":\"speaker.wave.1.fill\","
         "\"id\":\"system.volume.down\",\"kind\":\"action\",\"label\":\"Vol \xE2\x88\x92\",\"slot\":3}"},
        {"shortcut", DeckTile::shortcutTile(4, QStringLiteral("Lights"), QStringLiteral("S-1"), QStringLiteral("bolt")),
         R"({"bundleId":"","iconSymbol":"bolt","id":"S-1","kind":"shortcut","label":"Lights","shortcutIdentifier":"S-1","slot":4})"},
        {"present empty values are written",
         DeckTile(5, QString(), QString(), DeckTileKind::app, QString(), QString(), QString(), QString(), QStringList{}),
         R"({"actionId":"","alternateBundleIds":[],"bundleId":"","iconName":"","iconSymbol":"","id":"","kind":"app","label":"","shortcutIdentifier":"","slot":5})"},
        {"64-bit slot",
         DeckTile::appTile(std::numeric_limits<qint64>::max(), QStringLiteral("A"), QStringLiteral("a")),
         R"({"bundleId":"a","id":"a","kind":"app","label":"A","slot":9223372036854775807})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compactBytes(row.tile), row.json);
        // Reading the same bytes back must give an equal tile, so a change made to the writer or
        // the reader alone is caught.
        EXPECT_EQ(DeckTile::fromJson(Json::parseObject(row.json)), row.tile);
    }
}

TEST(DeckTileTest, ReadsTiles)
{
    const QString up = QStringLiteral("system.volume.up");
    struct Row {
        const char *json;
        DeckTile expected;
    };
    // Construction derives the id from the bundle id, giving "a", so the id that the JSON states
    // has to be put in afterwards.
    DeckTile explicitId = DeckTile::appTile(1, QStringLiteral("A"), QStringLiteral("a"));
    explicitId.id = QStringLiteral("other");
    DeckTile bigNegative = DeckTile::appTile(std::numeric_limits<qint64>::min(), QStringLiteral("A"), QStringLiteral("a"));

    // Without a kind, an actionId makes the tile an action, otherwise a shortcutIdentifier makes
    // it a shortcut, otherwise it is an app. With both "A" and "S" present the result is an action
    // with id "A", and the shortcut identifier is still kept.
    const Row rows[] = {
        // Kind inferred from the identifiers that are present.
        {R"({"slot":1,"label":"Vol +","bundleId":"","actionId":"system.volume.up"})",
         DeckTile(1, QStringLiteral("Vol +"), QString(), DeckTileKind::action, up)},
        {R"({"slot":1,"label":"L","bundleId":"","shortcutIdentifier":"S"})",
         DeckTile(1, QStringLiteral("L"), QString(), DeckTileKind::shortcut, std::nullopt, QStringLiteral("S"))},
        {R"({"slot":1,"label":"L","bundleId":"","actionId":"A","shortcutIdentifier":"S"})",
         DeckTile(1, QStringLiteral("L"), QString(), DeckTileKind::action, QStringLiteral("A"), QStringLiteral("S"))},
        {R"({"slot":2,"label":"Music","bundleId":"com.apple.Music"})",
         DeckTile::appTile(2, QStringLiteral("Music"), QStringLiteral("com.apple.Music"))},
        // null is absent everywhere.
        {R"({"slot":1,"label":"L","bundleId":"","kind":null,"actionId":"system.volume.up","shortcutIdentifier":null,"iconName":null,"iconSymbol":null,"alternateBundleIds":null,"id":null})",
         DeckTile(1, QStringLiteral("L"), QString(), DeckTileKind::action, up)},
        // A stated kind wins; the id rule falls back to bundleId.
        {R"({"slot":1,"label":"L","bundleId":"","kind":"shortcut"})",
         DeckTile(1, QStringLiteral("L"), QString(), DeckTileKind::shortcut)},
        {R"({"slot":1,"label":"L","bundleId":"b","kind":"action","shortcutIdentifier":"S"})",
         DeckTile(1, QStringLiteral("L"), QStringLiteral("b"), DeckTileKind::action, std::nullopt, QStringLiteral("S"))},
        {R"({"slot":1,"label":"L","bundleId":"b","kind":"app","actionId":"A"})",
         DeckTile(1, QStringLiteral("L"), QStringLiteral("b"), DeckTileKind::app, QStringLiteral("A"))},
        // An explicit id is kept; unknown keys are ignored.
        {R"({"slot":1,"label":"A","bundleId":"a","id":"other","colour":"red","extra":{"x":[1]}})", explicitId},
        {R"({"slot":-9223372036854775808,"label":"A","bundleId":"a"})", bigNegative},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        // The expected tiles come from the constructor, so this also checks that an id missing
        // from the JSON is derived by the same rule. For kind "action" with bundle id "b" and no
        // actionId, both sides have id "b".
        EXPECT_EQ(decode(row.json), row.expected);
    }
}

// The slot, label and bundle id are required, and null does not satisfy them. An optional field
// may be missing or null, but a value of the wrong type refuses the whole tile instead of counting
// as absent.
TEST(DeckTileTest, RefusesMalformedTiles)
{
    // Slots are neither rounded, wrapped nor clamped: 1.5 is refused, and so is
    // 9223372036854775808, which is one more than qint64 can hold. Kinds match case-sensitively,
    // so "App" is refused, and one non-string entry spoils the whole list of alternates.
    const char *rows[] = {
        R"({"label":"L","bundleId":"b"})",
        R"({"slot":1,"bundleId":"b"})",
        R"({"slot":1,"label":"L"})",
        R"({"slot":null,"label":"L","bundleId":"b"})",
        R"({"slot":1,"label":"L","bundleId":null})",
        R"({"slot":1.5,"label":"L","bundleId":"b"})",
        R"({"slot":true,"label":"L","bundleId":"b"})",
        R"({"slot":"1","label":"L","bundleId":"b"})",
        R"({"slot":18446744073709551615,"label":"L","bundleId":"b"})",
        R"({"slot":18446744073709551616,"label":"L","bundleId":"b"})",
        R"({"slot":9223372036854775808,"label":"L","bundleId":"b"})",
        R"({"slot":1,"label":5,"bundleId":"b"})",
        R"({"slot":1,"label":"L","bundleId":["b"]})",
        R"({"slot":1,"label":"L","bundleId":"b","kind":"App"})",
        R"({"slot":1,"label":"L","bundleId":"b","kind":"folder"})",
        R"({"slot":1,"label":"L","bundleId":"b","kind":0})",
        R"({"slot":1,"label":"L","bundleId":"b","actionId":5})",
        R"({"slot":1,"label":"L","bundleId":"b","shortcutIdentifier":false})",
        R"({"slot":1,"label":"L","bundleId":"b","iconName":{}})",
        R"({"slot":1,"label":"L","bundleId":"b","alternateBundleIds":"c"})",
        R"({"slot":1,"label":"L","bundleId":"b","alternateBundleIds":["c",1]})",
        R"({"slot":1,"label":"L","bundleId":"b","id":7})",
    };
    for (const char *json : rows) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decode(json), DecodingError);
    }
    // The reader accepts any QJsonValue, so it has to check for an object itself. A string and the
    // null value that a default-constructed QJsonValue holds both throw.
    EXPECT_THROW(DeckTile::fromJson(QJsonValue(QStringLiteral("tile"))), DecodingError);
    EXPECT_THROW(DeckTile::fromJson(QJsonValue()), DecodingError);
}
