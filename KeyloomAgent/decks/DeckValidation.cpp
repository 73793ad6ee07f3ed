/*
 * Checks a deck before it is written and fits a built-in deck to the installed applications.
 * validate throws on the first broken rule and otherwise leaves the tiles' order alone, while
 * normalize leaves it to the template filter to drop or repoint tiles. Both end in the same
 * renumbering, so a deck returned from here has slots without gaps.
 */
#include "KeyloomAgent/decks/DeckValidation.h"

#include "KeyloomAgent/decks/DeckStoreError.h"

#include <QSet>

namespace keyloom {

namespace {

// The slot comes from the position alone: tiles with slots 3, 7 and 9 come out as 1, 2 and 3.
QList<DeckTile> renumbered(const QList<DeckTile> &tiles)
{
    QList<DeckTile> result;
    result.reserve(tiles.size());
    for (qsizetype i = 0; i < tiles.size(); ++i)
        result.append(tiles.at(i).withSlot(i + 1));
    return result;
}

} // namespace

DeckTemplate DeckValidation::validate(const DeckTemplate &deck)
{
    // The length is reported before any duplicate.
    if (deck.tiles.size() > maxTiles)
        throw DeckStoreError::tooManyTiles(maxTiles);

    // One set for each kind, so an action and a Shortcut may have the same text.
    QSet<QString> bundleIds, actionIds, shortcutIds;
    for (const DeckTile &tile : deck.tiles) {
        switch (tile.kind) {
        case DeckTileKind::app:
            if (bundleIds.contains(tile.bundleId))
                throw DeckStoreError::duplicateBundleId(tile.bundleId);
            bundleIds.insert(tile.bundleId);
            break;
        case DeckTileKind::action:
            // Has to come before the dereference below.
            if (!tile.actionId)
                throw DeckStoreError::decodingFailed();
            if (actionIds.contains(*tile.actionId))
                throw DeckStoreError::duplicateAction(*tile.actionId);
            actionIds.insert(*tile.actionId);
            break;
        case DeckTileKind::shortcut:
            if (!tile.shortcutIdentifier)
                throw DeckStoreError::decodingFailed();
            if (shortcutIds.contains(*tile.shortcutIdentifier))
                throw DeckStoreError::duplicateShortcut(*tile.shortcutIdentifier);
            shortcutIds.insert(*tile.shortcutIdentifier);
            break;
        }
    }
    // Slots now follow list order, so the constructor's sort keeps it.
    return DeckTemplate(deck.id, deck.name, renumbered(deck.tiles));
}

DeckTemplate DeckValidation::normalize(const DeckTemplate &deck, const DeckTemplateFilter::BundlePredicate &isInstalled)
{
    // Only the tiles of the snapshot are used, so a constant answer spares asking about running
    // applications.
    const auto neverRunning = [](const QString &) { return false; };
    const DeckSnapshotPayload fitted = DeckTemplateFilter::makeDeckSnapshot(deck, isInstalled, neverRunning);
    return DeckTemplate(deck.id, deck.name, renumbered(fitted.tiles));
}

} // namespace keyloom
