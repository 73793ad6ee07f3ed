/*
 * Turns a stored deck into what can be shown on this machine. Each app tile is resolved to an
 * installed bundle id or dropped, and the running check then works on the resolved tiles. The
 * overloads taking sets wrap them as predicates and share the same path.
 */
#include "protocol/DeckTemplateFilter.h"

namespace keyloom {

namespace {

// The predicate refers to the set instead of copying it, so the set must outlive it. The callers
// here use it up before they return.
DeckTemplateFilter::BundlePredicate containedIn(const QSet<QString> &ids)
{
    return [&ids](const QString &bundleId) { return ids.contains(bundleId); };
}

} // namespace

// The tile's own bundleId is asked first, so an alternate wins only when the main id is not
// installed.
std::optional<QString> DeckTemplateFilter::resolvedBundleId(const DeckTile &tile, const BundlePredicate &isInstalled)
{
    for (const QString &candidate : tile.allBundleIds()) {
        if (isInstalled(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> DeckTemplateFilter::resolvedBundleId(const DeckTile &tile,
                                                            const QSet<QString> &installedBundleIds)
{
    // With an empty set no candidate could match, so the answer is the same without the walk.
    if (installedBundleIds.isEmpty())
        return std::nullopt;
    return resolvedBundleId(tile, containedIn(installedBundleIds));
}

QList<DeckTile> DeckTemplateFilter::filterInstalled(const DeckTemplate &deck, const BundlePredicate &isInstalled)
{
    QList<DeckTile> kept;
    kept.reserve(deck.tiles.size());
    for (const DeckTile &tile : deck.tiles) {
        if (tile.kind != DeckTileKind::app) {
            kept.append(tile);
            continue;
        }
        const std::optional<QString> resolved = resolvedBundleId(tile, isInstalled);
        if (!resolved)
            continue;
        // A tile on its main id is copied whole, including a stored id that differs from the
        // derived one. A rebuilt tile gets a derived id: if only com.discord.Discord is installed,
        // a tile for com.hnc.Discord takes that as both bundleId and id and keeps its slot.
        if (*resolved == tile.bundleId) {
            kept.append(tile);
            continue;
        }
        // Pointed at the alternate that is installed; the id follows the new bundle id.
        kept.append(DeckTile(tile.slot, tile.label, *resolved, DeckTileKind::app, std::nullopt, std::nullopt,
                             tile.iconName, std::nullopt, tile.alternateBundleIds));
    }
    return kept;
}

QList<DeckTile> DeckTemplateFilter::filterInstalled(const DeckTemplate &deck, const QSet<QString> &installedBundleIds)
{
    return filterInstalled(deck, containedIn(installedBundleIds));
}

DeckSnapshotPayload DeckTemplateFilter::makeDeckSnapshot(const DeckTemplate &deck, const BundlePredicate &isInstalled,
                                                         const BundlePredicate &isRunning)
{
    DeckSnapshotPayload snapshot;
    snapshot.deckId = deck.id;
    snapshot.name = deck.name;
    // Filtering comes first so that isRunning is asked about the installed id, not the one the
    // deck was written with.
    snapshot.tiles = filterInstalled(deck, isInstalled);
    // In tile order; an id that two tiles share is listed twice.
    for (const DeckTile &tile : snapshot.tiles) {
        if (tile.kind == DeckTileKind::app && !tile.bundleId.isEmpty() && isRunning(tile.bundleId))
            snapshot.runningBundleIds.append(tile.bundleId);
    }
    return snapshot;
}

DeckSnapshotPayload DeckTemplateFilter::makeDeckSnapshot(const DeckTemplate &deck,
                                                         const QSet<QString> &installedBundleIds,
                                                         const QSet<QString> &runningBundleIds)
{
    return makeDeckSnapshot(deck, containedIn(installedBundleIds), containedIn(runningBundleIds));
}

} // namespace keyloom
