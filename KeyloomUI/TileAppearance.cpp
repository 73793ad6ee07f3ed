/*
 * Chooses a glyph and a gradient for a deck tile from its kind, label and icon fields. An app tile
 * is looked up in a built-in table and otherwise shows its first letter on blue. Actions and
 * shortcuts show their own symbol, or a default one, on the gradient of their kind. QML passes
 * plain strings, which QmlTileAppearance first turns into a DeckTile, so both sides follow the
 * same rules in TileAppearance::forTile.
 */
#include "KeyloomUI/TileAppearance.h"

#include <QTextBoundaryFinder>

namespace keyloom {

namespace {
// Components run from 0 to 1, not to 255, and the colour is opaque.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

QList<QColor> twoColours(QColor top, QColor bottom)
{
    return {top, bottom};
}
} // namespace

const QHash<QString, TileAppearance> &TileAppearance::builtInAppAppearances()
{
    // Function-local static: built once, safe against concurrent first use.
    static const QHash<QString, TileAppearance> table = [] {
        QHash<QString, TileAppearance> t;
        // Room for the twelve entries below, so the table need not grow while it is filled.
        t.reserve(12);
        const QColor blueTop = rgb(0.22, 0.74, 0.97);
        // The desktop toolkit's standard purple (#AF52DE).
        t.insert(QStringLiteral("obs"), {QStringLiteral("video.fill"), twoColours(rgb(0.686, 0.322, 0.871), rgb(0.45, 0.16, 0.85))});
        t.insert(QStringLiteral("discord"), {QStringLiteral("bubble.left.and.bubble.right.fill"),
                                             twoColours(rgb(0.65, 0.55, 0.98), rgb(0.49, 0.23, 0.93))});
        t.insert(QStringLiteral("chrome"), {QStringLiteral("globe"), twoColours(blueTop, rgb(0.01, 0.52, 0.78))});
        t.insert(QStringLiteral("safari"), {QStringLiteral("safari.fill"), twoColours(blueTop, rgb(0.15, 0.39, 0.92))});
        t.insert(QStringLiteral("spotify"), {QStringLiteral("music.note"), twoColours(rgb(0.25, 0.85, 0.45), rgb(0.09, 0.64, 0.29))});
        t.insert(QStringLiteral("twitch"), {QStringLiteral("play.tv.fill"), twoColours(rgb(0.67, 0.33, 0.97), rgb(0.45, 0.11, 0.69))});
        t.insert(QStringLiteral("streamlabs"), {QStringLiteral("waveform"), twoColours(rgb(0.31, 0.82, 0.77), rgb(0.05, 0.58, 0.53))});
        t.insert(QStringLiteral("messages"), {QStringLiteral("message.fill"), twoColours(rgb(0.3, 0.85, 0.39), rgb(0.09, 0.64, 0.23))});
        t.insert(QStringLiteral("music"), {QStringLiteral("music.note.list"), twoColours(rgb(0.98, 0.44, 0.52), rgb(0.88, 0.11, 0.28))});
        t.insert(QStringLiteral("terminal"), {QStringLiteral("terminal.fill"), twoColours(rgb(0.28, 0.33, 0.41), rgb(0.12, 0.16, 0.23))});
        t.insert(QStringLiteral("finder"), {QStringLiteral("folder.fill"), twoColours(blueTop, rgb(0.15, 0.39, 0.92))});
        t.insert(QStringLiteral("settings"), {QStringLiteral("gearshape.fill"), twoColours(rgb(0.61, 0.64, 0.69), rgb(0.29, 0.33, 0.39))});
        return t;
    }();
    return table;
}

QString TileAppearance::firstLetter(const QString &text)
{
    if (text.isEmpty())
        return {};
    // QString counts UTF-16 units, so taking one unit could split an emoji or lose an accent. An
    // `e` followed by a combining accent is two units; the boundary is at 2 and both are kept.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

TileAppearance TileAppearance::forTile(const DeckTile &tile)
{
    switch (tile.kind) {
    case DeckTileKind::app: {
        // An iconName takes precedence even when the table does not hold it; the label is then not
        // tried as a key. Only the label is lower-cased: a label `Safari` finds `safari`, an
        // iconName `Safari` does not.
        const QString key = tile.iconName ? *tile.iconName : tile.label.toLower();
        const auto &table = builtInAppAppearances();
        if (const auto it = table.constFind(key); it != table.constEnd())
            return *it;
        // An empty label gives an empty glyph here, leaving just the gradient.
        return {firstLetter(tile.label), twoColours(rgb(0.22, 0.51, 0.96), rgb(0.11, 0.31, 0.85))};
    }
    case DeckTileKind::action:
        return {tile.iconSymbol.value_or(QStringLiteral("slider.horizontal.3")),
                twoColours(rgb(0.2, 0.72, 0.98), rgb(0.04, 0.52, 1.0))};
    case DeckTileKind::shortcut:
        return {tile.iconSymbol.value_or(DeckTile::defaultShortcutSymbol),
                twoColours(rgb(0.98, 0.55, 0.2), rgb(0.92, 0.28, 0.35))};
    }
    // Reached for a kind that no case handles: the glyph and the gradient are both empty, so
    // callers cannot count on two colours.
    return {};
}

TileAppearance QmlTileAppearance::forTile(const QString &kind, const QString &label, const QString &iconName,
                                          const QString &iconSymbol) const
{
    DeckTile tile;
    tile.kind = kind == QLatin1String("action")     ? DeckTileKind::action
                : kind == QLatin1String("shortcut") ? DeckTileKind::shortcut
                                                    : DeckTileKind::app;
    tile.label = label;
    // The optionals stay unset for empty strings because forTile asks whether a value is present:
    // an empty iconName would block the lookup by label, and an empty iconSymbol would replace the
    // default symbol.
    if (!iconName.isEmpty())
        tile.iconName = iconName;
    if (!iconSymbol.isEmpty())
        tile.iconSymbol = iconSymbol;
    return TileAppearance::forTile(tile);
}

} // namespace keyloom
