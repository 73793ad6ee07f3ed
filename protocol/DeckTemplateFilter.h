#pragma once

#include "protocol/DeckTemplate.h"
#include "protocol/DeckTile.h"
#include "protocol/Payloads.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace keyloom {

// Fits a deck to the applications that are installed, and builds the snapshot the phone receives.
// Whether an identifier is installed or running is asked of the caller; both forms give the same results.
namespace DeckTemplateFilter {

using BundlePredicate = std::function<bool(const QString &bundleId)>;

// The first of the tile's bundle ids that is installed; none when none is.
std::optional<QString> resolvedBundleId(const DeckTile &tile, const BundlePredicate &isInstalled);
std::optional<QString> resolvedBundleId(const DeckTile &tile, const QSet<QString> &installedBundleIds);

// Action and Shortcut tiles stay; app tiles point at their installed id or are left out. Slots keep their gaps.
QList<DeckTile> filterInstalled(const DeckTemplate &deck, const BundlePredicate &isInstalled);
QList<DeckTile> filterInstalled(const DeckTemplate &deck, const QSet<QString> &installedBundleIds);

// iconRevisions is left empty for the caller to fill.
DeckSnapshotPayload makeDeckSnapshot(const DeckTemplate &deck, const BundlePredicate &isInstalled,
                                     const BundlePredicate &isRunning);
DeckSnapshotPayload makeDeckSnapshot(const DeckTemplate &deck, const QSet<QString> &installedBundleIds,
                                     const QSet<QString> &runningBundleIds);

} // namespace DeckTemplateFilter
} // namespace keyloom
