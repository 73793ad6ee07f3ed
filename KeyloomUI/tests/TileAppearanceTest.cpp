/*
 * Checks which glyph and gradient a deck tile gets. The first test pins the built-in application
 * table entry by entry, the second walks through the choices forTile makes for applications,
 * actions and shortcuts, and the third covers the letter used when no application entry fits. The
 * last repeats a few cases through the QML form, which takes strings instead of a DeckTile. The
 * gradients and tile helpers at the top are shared by these tests.
 */
#include "KeyloomUI/TileAppearance.h"

#include <gtest/gtest.h>

using namespace keyloom;

namespace {

// Narrows to float in one place, since a double variable inside the brace lists below would need a
// cast for each channel. Alpha is fixed at 1.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

const QList<QColor> blueFallback{rgb(0.22, 0.51, 0.96), rgb(0.11, 0.31, 0.85)};
const QList<QColor> actionGradient{rgb(0.2, 0.72, 0.98), rgb(0.04, 0.52, 1.0)};
const QList<QColor> shortcutGradient{rgb(0.98, 0.55, 0.2), rgb(0.92, 0.28, 0.35)};

// Position and application id are the same for every tile made here, so a difference in look can
// come only from the label or the iconName. Without the second argument the tile has no iconName
// at all, which is not the same case as one that matches nothing.
DeckTile appTile(const QString &label, std::optional<QString> iconName = std::nullopt)
{
    return DeckTile::appTile(0, label, QStringLiteral("org.example.App"), std::move(iconName));
}

TEST(TileAppearanceTest, TheWellKnownApplicationsHaveTheirOwnLook)
{
    struct Row {
        const char *key;
        const char *glyph;
        QColor top, bottom;
    };
    const QColor blueTop = rgb(0.22, 0.74, 0.97);
    const Row rows[] = {
        {"obs", "video.fill", rgb(0.686, 0.322, 0.871), rgb(0.45, 0.16, 0.85)},
        {"discord", "bubble.left.and.bubble.right.fill", rgb(0.65, 0.55, 0.98), rgb(0.49, 0.23, 0.93)},
        {"chrome", "globe", blueTop, rgb(0.01, 0.52, 0.78)},
        {"safari", "safari.fill", blueTop, rgb(0.15, 0.39, 0.92)},
        {"spotify", "music.note", rgb(0.25, 0.85, 0.45), rgb(0.09, 0.64, 0.29)},
        {"twitch", "play.tv.fill", rgb(0.67, 0.33, 0.97), rgb(0.45, 0.11, 0.69)},
        {"streamlabs", "waveform", rgb(0.31, 0.82, 0.77), rgb(0.05, 0.58, 0.53)},
        {"messages", "message.fill", rgb(0.3, 0.85, 0.39), rgb(0.09, 0.64, 0.23)},
        {"music", "music.note.list", rgb(0.98, 0.44, 0.52), rgb(0.88, 0.11, 0.28)},
        {"terminal", "terminal.fill", rgb(0.28, 0.33, 0.41), rgb(0.12, 0.16, 0.23)},
        {"finder", "folder.fill", blueTop, rgb(0.15, 0.39, 0.92)},
        {"settings", "gearshape.fill", rgb(0.61, 0.64, 0.69), rgb(0.29, 0.33, 0.39)},
    };
    // The lookups below would not notice an extra entry in the table. With the size equal and each
    // of the distinct keys found, the table holds these rows and nothing else.
    EXPECT_EQ(TileAppearance::builtInAppAppearances().size(), std::size(rows));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        const TileAppearance expected(QString::fromLatin1(row.glyph), {row.top, row.bottom});
        // A missing key makes value() return a default-constructed look, which then fails the
        // comparison instead of stopping the test.
        EXPECT_EQ(TileAppearance::builtInAppAppearances().value(QString::fromLatin1(row.key)), expected);
        // Found by iconName, whatever the label says.
        EXPECT_EQ(TileAppearance::forTile(appTile(QStringLiteral("Anything"), QString::fromLatin1(row.key))), expected);
    }
}

TEST(TileAppearanceTest, EachKindFindsItsLook)
{
    struct Row {
        const char *name;
        DeckTile tile;
        TileAppearance expected;
    };
    // The symbol is removed after construction, so these two tiles lack one whatever the factory
    // functions fill in. They reach the fallback symbols: slider.horizontal.3 for the action,
    // defaultShortcutSymbol for the shortcut.
    DeckTile actionWithout = DeckTile::actionTile(0, BuiltinAction::volumeUp);
    actionWithout.iconSymbol.reset();
    DeckTile shortcutWithout = DeckTile::shortcutTile(0, QStringLiteral("Clip"), QStringLiteral("ABC"));
    shortcutWithout.iconSymbol.reset();
    // For applications the rows fix an order. An iconName, when present, is the only key tried, in
    // its exact case: "Spotify" misses the entry "spotify" and the tile shows "S" on blue, though
    // its label lower-cased would have matched. Only a tile without an iconName is looked up by
    // its label. When the lookup fails, the glyph is the label's first letter, or empty for an
    // empty label.
    const Row rows[] = {
        {"label lower-cased finds the entry", appTile(QStringLiteral("Spotify")),
         TileAppearance::builtInAppAppearances().value(QStringLiteral("spotify"))},
        {"iconName compared exactly", appTile(QStringLiteral("Spotify"), QStringLiteral("Spotify")),
         {QStringLiteral("S"), blueFallback}},
        {"iconName wins over the label", appTile(QStringLiteral("Spotify"), QStringLiteral("zoom")),
         {QStringLiteral("S"), blueFallback}},
        {"unknown app: first letter as written", appTile(QStringLiteral("zoom Meetings")), {QStringLiteral("z"), blueFallback}},
        {"empty label", appTile(QString()), {QString(), blueFallback}},
        {"accented first letter", appTile(QStringLiteral("\u00C9cran")), {QStringLiteral("\u00C9"), blueFallback}},
        {"emoji first", appTile(QStringLiteral("\U0001F3AE Games")), {QStringLiteral("\U0001F3AE"), blueFallback}},
        {"action with a symbol", DeckTile::actionTile(0, BuiltinAction::volumeUp),
         {QStringLiteral("speaker.wave.3.fill"), actionGradient}},
        {"action without a symbol", actionWithout, {QStringLiteral("slider.horizontal.3"), actionGradient}},
        {"shortcut with a symbol", DeckTile::shortcutTile(0, QStringLiteral("Clip"), QStringLiteral("ABC"), QStringLiteral("mic.fill")),
         {QStringLiteral("mic.fill"), shortcutGradient}},
        {"shortcut without a symbol", shortcutWithout, {DeckTile::defaultShortcutSymbol, shortcutGradient}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TileAppearance look = TileAppearance::forTile(row.tile);
        // Glyph and gradient are compared apart, so a failure tells which of the two is wrong.
        EXPECT_EQ(look.glyph(), row.expected.glyph());
        EXPECT_EQ(look.gradient(), row.expected.gradient());
    }
}

TEST(TileAppearanceTest, TheFirstLetterIsOneWholeCharacter)
{
    // What a reader sees as one character can take several UTF-16 units: two for the accented e,
    // four for the flag, eight for the joined family. Cutting after the first QChar, or after the
    // first code point, would break at least one of these rows.
    const std::pair<QString, QString> rows[] = {
        {QString(), QString()},
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("e\u0301cole"), QStringLiteral("e\u0301")},                       // combining accent
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 x"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")}, // joined emoji
        {QStringLiteral("\U0001F1EB\U0001F1F7FR"), QStringLiteral("\U0001F1EB\U0001F1F7")}, // a flag
        {QStringLiteral("\U0001D400bc"), QStringLiteral("\U0001D400")},                     // beyond the BMP
    };
    for (const auto &[text, first] : rows) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TileAppearance::firstLetter(text), first);
    }
}

TEST(TileAppearanceTest, TheQmlFormTakesAnEmptyStringForAMissingValue)
{
    const QmlTileAppearance qml;
    // With both optional strings empty, "OBS" is found by its label as "obs". An empty string
    // taken as a present iconName would block that lookup and give the letter "O" on blue.
    EXPECT_EQ(qml.forTile(QStringLiteral("app"), QStringLiteral("OBS"), QString(), QString()),
              TileAppearance::builtInAppAppearances().value(QStringLiteral("obs")));
    // The empty symbol must lead to the same fallback as an iconSymbol that was reset.
    EXPECT_EQ(qml.forTile(QStringLiteral("action"), QStringLiteral("Vol"), QString(), QString()).glyph(),
              QStringLiteral("slider.horizontal.3"));
    EXPECT_EQ(qml.forTile(QStringLiteral("shortcut"), QStringLiteral("Clip"), QString(), QStringLiteral("mic.fill")),
              TileAppearance(QStringLiteral("mic.fill"), shortcutGradient));
}

} // namespace
