#pragma once

#include "protocol/DeckTile.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace keyloom {

// The phone preview's slots: one row per slot, max(24, number of keys). A row's identity is its slot
// index, so an update only changes rows in place and adds or takes rows at the end: the views keep
// each slot's delegate, with its hover and drag state, whatever moves on the deck.
class DeckSlotListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the deck editor")

public:
    enum Role {
        SlotIndexRole = Qt::UserRole + 1,
        HasTileRole,
        TileIdRole,
        KindRole, // "app", "action", "shortcut"; empty for an empty slot
        LabelRole,
        BundleIdRole,
        ActionIdRole,
        ShortcutIdentifierRole,
        IconNameRole,
        IconSymbolRole,
        DragPayloadRole,
        IsMissingShortcutRole,
        IsDropTargetRole,
        HasAppRole,
        AppIconRole,
        AppAccentRole,
        HasShortcutIconRole,
        ShortcutIconRole,
    };
    Q_ENUM(Role)

    struct Slot {
        std::optional<DeckTile> tile;
        bool isMissingShortcut = false;
        bool isDropTarget = false;
        bool hasApp = false; // the key's application is installed
        QImage appIcon;
        QColor appAccent;
        std::optional<QImage> shortcutIcon;

        bool operator==(const Slot &other) const;
    };

    explicit DeckSlotListModel(QObject *parent = nullptr);

    // Changed rows report dataChanged; rows past the old end are inserted, rows past the new end removed.
    void setSlots(const QList<Slot> &slots);
    const QList<Slot> &slotRows() const { return m_slots; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Slot> m_slots;
};

} // namespace keyloom
