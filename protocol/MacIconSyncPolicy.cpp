#include "protocol/MacIconSyncPolicy.h"

#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace keyloom {

namespace {

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')
        || (c >= u'\uFF10' && c <= u'\uFF19')  // full-width 0-9
        || (c >= u'\uFF21' && c <= u'\uFF26')  // full-width A-F
        || (c >= u'\uFF41' && c <= u'\uFF46'); // full-width a-f
}

} // namespace

std::optional<QString> MacIconSyncPolicy::rawIconKey(const DeckTile &tile)
{
    switch (tile.kind) {
    case DeckTileKind::app:
        if (tile.bundleId.isEmpty())
            return std::nullopt;
        return tile.bundleId;
    case DeckTileKind::action:
        return std::nullopt;
    case DeckTileKind::shortcut:
        if (!tile.shortcutIdentifier)
            return std::nullopt;
        return tile.shortcutIdentifier->toLower();
    }
    return std::nullopt;
}

std::optional<QString> MacIconSyncPolicy::iconKey(const DeckTile &tile, const RevisionMap &revisions)
{
    // Only a Shortcut's key follows the letter case of the revisions.
    if (tile.kind != DeckTileKind::shortcut)
        return rawIconKey(tile);
    if (!tile.shortcutIdentifier || tile.shortcutIdentifier->isEmpty())
        return std::nullopt;
    const QString lowered = tile.shortcutIdentifier->toLower();
    for (auto it = revisions.constBegin(); it != revisions.constEnd(); ++it) {
        if (it.key().toLower() == lowered) {
            if (it.key() != lowered)
                return it.key();
            break;
        }
    }
    return *tile.shortcutIdentifier;
}

std::optional<QString> MacIconSyncPolicy::revision(const QString &key, const RevisionMap &revisions)
{
    if (auto it = revisions.constFind(key); it != revisions.constEnd())
        return it.value();
    const QString lowered = key.toLower();
    if (auto it = revisions.constFind(lowered); it != revisions.constEnd())
        return it.value();
    for (auto it = revisions.constBegin(); it != revisions.constEnd(); ++it) {
        if (it.key().toLower() == lowered)
            return it.value();
    }
    return std::nullopt;
}

QStringList MacIconSyncPolicy::keysNeedingIcons(const QList<DeckTile> &tiles, const RevisionMap &revisions,
                                                const HasIcon &hasIcon, const MustReplace &mustReplace)
{
    QStringList keys;
    QSet<QString> seen;
    const auto add = [&](const QString &key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    };
    for (const DeckTile &tile : tiles) {
        const std::optional<QString> raw = rawIconKey(tile);
        if (!raw)
            continue;
        const QString requestKey = iconKey(tile, revisions).value_or(*raw);
        if (!hasIcon(*raw)) {
            add(requestKey);
            continue;
        }
        // A held icon is replaced only when the Mac names a revision for it.
        if (const std::optional<QString> known = revision(*raw, revisions); known && mustReplace(*raw, *known))
            add(requestKey);
    }
    return keys;
}

QList<QStringList> MacIconSyncPolicy::batches(const QStringList &keys, qsizetype size)
{
    if (keys.isEmpty())
        return {};
    if (size < 1)
        return {keys};

    // Code-point order of the composed form; QString's own order is by UTF-16 units,
    // which puts characters beyond the BMP before U+E000..U+FFFF.
    std::vector<QList<uint>> scalars;
    scalars.reserve(keys.size());
    for (const QString &key : keys)
        scalars.push_back(key.normalized(QString::NormalizationForm_C).toUcs4());
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return std::lexicographical_compare(scalars[a].cbegin(), scalars[a].cend(), scalars[b].cbegin(),
                                            scalars[b].cend());
    });

    QList<QStringList> result;
    const qsizetype count = qsizetype(order.size());
    for (qsizetype start = 0; start < count;) {
        // Never start + size: a huge size must not overflow.
        const qsizetype take = std::min(size, count - start);
        QStringList batch;
        batch.reserve(take);
        for (qsizetype i = start; i < start + take; ++i)
            batch.append(keys.at(order[i]));
        result.append(batch);
        start += take;
    }
    return result;
}

QString MacIconSyncPolicy::normalizedKey(const QString &key)
{
    return isUUIDShaped(key) ? key.toLower() : key;
}

bool MacIconSyncPolicy::isUUIDShaped(const QString &text)
{
    // Hex digits and "-" never join their neighbours into one user-perceived character, and any
    // other code point (a combining mark included) fails the digit test whatever cluster it is in;
    // so counting UTF-16 units here is the same as counting characters.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const char16_t c = text.at(i).unicode();
        if (hyphenPlace ? c != u'-' : !isHexDigit(c))
            return false;
    }
    return true;
}

} // namespace keyloom
