/*
 * Holds a flat list of cards and chooses, for each new list, between a full reset and updates in
 * place. setItems() compares kind and id in order: the same sequence keeps its rows and signals
 * those with other differences, while a changed sequence replaces everything. Views read the
 * fields through data().
 */
#include "KeyloomAgent/editor/LibraryListModel.h"

#include <algorithm>

namespace keyloom {

bool LibraryListModel::Item::operator==(const Item &other) const
{
    // The keys are read only when both items have an icon. A newly made image with the same pixels
    // still counts as a change.
    const bool sameIcon = icon.has_value() == other.icon.has_value()
                          && (!icon || icon->cacheKey() == other.icon->cacheKey());
    return kind == other.kind && itemId == other.itemId && title == other.title && dragPayload == other.dragPayload
           && symbolName == other.symbolName && isInDeck == other.isInDeck && isFull == other.isFull && sameIcon
           && accent == other.accent;
}

LibraryListModel::LibraryListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void LibraryListModel::setItems(const QList<Item> &items)
{
    // The size check comes first because std::equal would otherwise read past the end of a shorter
    // m_items. Order matters too: A, B against B, A is another list.
    const bool sameList = items.size() == m_items.size()
                          && std::equal(items.cbegin(), items.cend(), m_items.cbegin(), [](const Item &a, const Item &b) {
                                 return a.kind == b.kind && a.itemId == b.itemId;
                             });
    if (!sameList) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    // Both lists have the same length here, so one row number is valid in each.
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (m_items[row] == items[row])
            continue;
        // Stored before the signal, since views may read the row while handling it.
        m_items[row] = items[row];
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

int LibraryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant LibraryListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid or out-of-range indexes before m_items is accessed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item &item = m_items[index.row()];
    switch (role) {
    case KindRole:
        return rawValue(item.kind);
    case ItemIdRole:
        return item.itemId;
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case DragPayloadRole:
        return item.dragPayload;
    case SymbolNameRole:
        return item.symbolName;
    case IsInDeckRole:
        return item.isInDeck;
    case IsFullRole:
        return item.isFull;
    case HasIconRole:
        return item.icon.has_value();
    case IconRole:
        // Without an icon this is a null image; HasIconRole reports whether there is one.
        return item.icon.value_or(QImage());
    case AccentRole:
        return item.accent;
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryListModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {ItemIdRole, "itemId"},
        {TitleRole, "title"},
        {DragPayloadRole, "dragPayload"},
        {SymbolNameRole, "symbolName"},
        {IsInDeckRole, "isInDeck"},
        {IsFullRole, "isFull"},
        {HasIconRole, "hasIcon"},
        {IconRole, "icon"},
        {AccentRole, "accent"},
    };
}

} // namespace keyloom
