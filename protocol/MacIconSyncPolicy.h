#pragma once

#include "protocol/DeckTile.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace keyloom {

// How the phone side picks the icons to ask the Mac for and matches its keys against the Mac's
// revision map. An icon key is an app tile's bundle id or a Shortcut tile's identifier.
namespace MacIconSyncPolicy {

inline constexpr qsizetype requestBatchSize = 12;

using RevisionMap = QMap<QString, QString>; // icon key -> revision

// Bundle id (none when empty) or lower-cased Shortcut identifier; action tiles have none.
std::optional<QString> rawIconKey(const DeckTile &tile);
// The key to name in requests: for a Shortcut, the map's own spelling when it differs only in case.
std::optional<QString> iconKey(const DeckTile &tile, const RevisionMap &revisions);
// Exact key, then the lower-cased key, then the first key equal ignoring case.
std::optional<QString> revision(const QString &key, const RevisionMap &revisions);

using HasIcon = std::function<bool(const QString &key)>;
using MustReplace = std::function<bool(const QString &key, const QString &revision)>;

// The keys to request, without duplicates; callers that need an order sort them.
QStringList keysNeedingIcons(const QList<DeckTile> &tiles, const RevisionMap &revisions, const HasIcon &hasIcon,
                             const MustReplace &mustReplace);

// Sorted by Unicode scalar values of the composed form and cut into batches of `size`;
// a size below 1 gives one unsorted batch.
QList<QStringList> batches(const QStringList &keys, qsizetype size);

// Lower-cased when UUID-shaped; a bundle id keeps its case.
QString normalizedKey(const QString &key);
// 8-4-4-4-12 hexadecimal digits (ASCII or full-width) joined by "-".
bool isUUIDShaped(const QString &text);

} // namespace MacIconSyncPolicy
} // namespace keyloom
