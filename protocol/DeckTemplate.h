#pragma once

#include "protocol/DeckTile.h"
#include "protocol/StringEnum.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace keyloom {

// The agent's deck categories, in the order of the decks file, snapshots and the editor.
enum class DeckCategoryID { streaming, gaming };

constexpr auto enumTable(DeckCategoryID)
{
    return EnumTable<DeckCategoryID, 2>{{
        {DeckCategoryID::streaming, "streaming"},
        {DeckCategoryID::gaming, "gaming"},
    }};
}

// "Streaming" or "Gaming".
QString displayName(DeckCategoryID category);

// One deck: its id, display name and keys.
struct DeckTemplate {
    QString id;
    QString name;
    QList<DeckTile> tiles;

    DeckTemplate() = default;
    // Orders the tiles by slot, keeping the input order of equal slots; slots are not renumbered.
    DeckTemplate(QString id, QString name, QList<DeckTile> tiles);

    QJsonObject toJson() const;
    // Keeps the tiles in the order of the array. Throws DecodingError.
    static DeckTemplate fromJson(const QJsonValue &value);

    bool operator==(const DeckTemplate &) const = default;
};

} // namespace keyloom
