#pragma once

#include "protocol/DeckTile.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace keyloom {

// The cards of the library's selected tab, filtered by the search. While the same items are shown an
// update changes rows in place (an edit only turns badges to "In deck"), so a card being dragged keeps
// its delegate; another tab or search shows another list.
class LibraryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the deck editor")

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "app", "action", "shortcut"
        ItemIdRole,                  // bundle identifier, action id or Shortcut identifier
        TitleRole,
        DragPayloadRole,
        SymbolNameRole,
        IsInDeckRole,
        IsFullRole,
        HasIconRole,
        IconRole,
        AccentRole,
    };
    Q_ENUM(Role)

    struct Item {
        DeckTileKind kind = DeckTileKind::app;
        QString itemId;
        QString title;
        QString dragPayload;
        QString symbolName;
        bool isInDeck = false;
        bool isFull = false;
        std::optional<QImage> icon;
        QColor accent;

        bool operator==(const Item &other) const;
    };

    explicit LibraryListModel(QObject *parent = nullptr);

    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Item> m_items;
};

} // namespace keyloom
