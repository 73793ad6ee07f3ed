/*
 * Holds the rows behind the deck's slots and turns each complete new list into model signals by
 * position. setSlots() compares the new list with the held one through Slot's equality, reports
 * the rows that differ, then adds or drops rows at the end. Views read the result back through
 * data() by role, so a field left out of that equality could change without any view being told.
 */
#include "KeyloomAgent/editor/DeckSlotListModel.h"

#include "KeyloomAgent/editor/DeckEditorState.h"

#include <algorithm>

namespace keyloom {

namespace {

// Images compare by identity: the same image object shows the same pixels.
bool sameImage(const QImage &a, const QImage &b)
{
    // Copies of an image share a key until one is modified, and two null images both have key 0.
    // Equal pixels in separately made images count as different, which costs only a needless
    // update.
    return a.cacheKey() == b.cacheKey();
}

} // namespace

bool DeckSlotListModel::Slot::operator==(const Slot &other) const
{
    // Presence is compared first, so both icons are dereferenced only when both exist; two slots
    // without one count as equal.
    const bool sameShortcutIcon = shortcutIcon.has_value() == other.shortcutIcon.has_value()
                                  && (!shortcutIcon || sameImage(*shortcutIcon, *other.shortcutIcon));
    return tile == other.tile && isMissingShortcut == other.isMissingShortcut && isDropTarget == other.isDropTarget
           && hasApp == other.hasApp && sameImage(appIcon, other.appIcon) && appAccent == other.appAccent
           && sameShortcutIcon;
}

DeckSlotListModel::DeckSlotListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DeckSlotListModel::setSlots(const QList<Slot> &slots)
{
    // Only rows in both lists are compared. Going from 24 slots to 26 checks rows 0 to 23 and
    // inserts 24 and 25; going back removes those two.
    const qsizetype kept = std::min(m_slots.size(), slots.size());
    qsizetype first = 0;
    while (first < kept) {
        if (m_slots[first] == slots[first]) {
            ++first;
            continue;
        }
        // Neighbouring changes share one signal: if rows 2, 3 and 7 differ, the signals cover 2 to
        // 3 and then 7 alone.
        qsizetype last = first;
        while (last + 1 < kept && !(m_slots[last + 1] == slots[last + 1]))
            ++last;
        // The run is stored before the signal because views may call data() as soon as they
        // receive it.
        for (qsizetype row = first; row <= last; ++row)
            m_slots[row] = slots[row];
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
        first = last + 1;
    }
    if (slots.size() > m_slots.size()) {
        // Both ends of the range are inclusive, and it must be announced while m_slots still has
        // its old size.
        beginInsertRows(QModelIndex(), int(m_slots.size()), int(slots.size() - 1));
        m_slots.append(slots.mid(m_slots.size()));
        endInsertRows();
    } else if (slots.size() < m_slots.size()) {
        beginRemoveRows(QModelIndex(), int(slots.size()), int(m_slots.size() - 1));
        m_slots.resize(slots.size());
        endRemoveRows();
    }
}

int DeckSlotListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a slot and has no children.
    return parent.isValid() ? 0 : int(m_slots.size());
}

QVariant DeckSlotListModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows outside the list, so the access to m_slots below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Slot &slot = m_slots[index.row()];
    const std::optional<DeckTile> &tile = slot.tile;
    switch (role) {
    case SlotIndexRole:
        return index.row();
    case HasTileRole:
        return tile.has_value();
    case TileIdRole:
        // For an empty slot the text roles give an empty string, not an invalid value; HasTileRole
        // tells the two cases apart.
        return tile ? tile->id : QString();
    case KindRole:
        return tile ? rawValue(tile->kind) : QString();
    case Qt::DisplayRole:
    case LabelRole:
        return tile ? tile->label : QString();
    case BundleIdRole:
        return tile ? tile->bundleId : QString();
    case ActionIdRole:
        return tile ? tile->actionId.value_or(QString()) : QString();
    case ShortcutIdentifierRole:
        return tile ? tile->shortcutIdentifier.value_or(QString()) : QString();
    case IconNameRole:
        return tile ? tile->iconName.value_or(QString()) : QString();
    case IconSymbolRole:
        return tile ? tile->iconSymbol.value_or(QString()) : QString();
    case DragPayloadRole:
        return tile ? DeckEditorState::dragPayload(*tile) : QString();
    case IsMissingShortcutRole:
        return slot.isMissingShortcut;
    case IsDropTargetRole:
        return slot.isDropTarget;
    case HasAppRole:
        return slot.hasApp;
    case AppIconRole:
        return slot.appIcon;
    case AppAccentRole:
        return slot.appAccent;
    case HasShortcutIconRole:
        return slot.shortcutIcon.has_value();
    case ShortcutIconRole:
        return slot.shortcutIcon.value_or(QImage());
    default:
        return {};
    }
}

QHash<int, QByteArray> DeckSlotListModel::roleNames() const
{
    return {
        {SlotIndexRole, "slotIndex"},
        {HasTileRole, "hasTile"},
        {TileIdRole, "tileId"},
        {KindRole, "kind"},
        {LabelRole, "label"},
        {BundleIdRole, "bundleId"},
        {ActionIdRole, "actionId"},
        {ShortcutIdentifierRole, "shortcutIdentifier"},
        {IconNameRole, "iconName"},
        {IconSymbolRole, "iconSymbol"},
        {DragPayloadRole, "dragPayload"},
        {IsMissingShortcutRole, "isMissingShortcut"},
        {IsDropTargetRole, "isDropTarget"},
        {HasAppRole, "hasApp"},
        {AppIconRole, "appIcon"},
        {AppAccentRole, "appAccent"},
        {HasShortcutIconRole, "hasShortcutIcon"},
        {ShortcutIconRole, "shortcutIcon"},
    };
}

} // namespace keyloom
