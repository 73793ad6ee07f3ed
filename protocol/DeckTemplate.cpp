/*
 * Builds a deck and carries it to and from JSON. Tiles handed to the constructor are sorted by
 * slot, while tiles read from JSON keep their array order. Equality compares the lists in order,
 * so the two routes can give unequal decks from the same tiles.
 */
#include "protocol/DeckTemplate.h"

#include "protocol/JsonCoding.h"

#include <algorithm>
#include <utility>

namespace keyloom {

namespace {

constexpr QLatin1StringView kId("id");
constexpr QLatin1StringView kName("name");
constexpr QLatin1StringView kTiles("tiles");

} // namespace

QString displayName(DeckCategoryID category)
{
    switch (category) {
    case DeckCategoryID::streaming:
        return QStringLiteral("Streaming");
    case DeckCategoryID::gaming:
        return QStringLiteral("Gaming");
    }
    return {};
}

DeckTemplate::DeckTemplate(QString id, QString name, QList<DeckTile> tiles)
    : id(std::move(id))
    , name(std::move(name))
    , tiles(std::move(tiles))
{
    // The parameter of the same name has been moved from, so this-> is needed to reach the member.
    std::stable_sort(this->tiles.begin(), this->tiles.end(),
                     [](const DeckTile &a, const DeckTile &b) { return a.slot < b.slot; });
}

QJsonObject DeckTemplate::toJson() const
{
    QJsonObject object;
    object.insert(kId, id);
    object.insert(kName, name);
    object.insert(kTiles, Json::recordArray(tiles));
    return object;
}

DeckTemplate DeckTemplate::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "deck");

    // Starting from an empty deck bypasses the sorting constructor.
    DeckTemplate deck;
    deck.id = Json::requireString(object, kId);
    deck.name = Json::requireString(object, kName);
    deck.tiles = Json::requireRecords<DeckTile>(object, kTiles);
    return deck;
}

} // namespace keyloom
