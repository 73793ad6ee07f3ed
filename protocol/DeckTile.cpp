/*
 * Creates deck keys of three kinds and converts them to and from JSON. The factories fill only the
 * identifiers that suit their kind, and the constructor derives the tile's id from those. Decoding
 * takes another way: it sets the fields one by one, so that an id stored in the file can survive.
 * Copies made through the constructor, as withSlot does, lose such a stored id and get the derived
 * one.
 */
#include "protocol/DeckTile.h"

#include "protocol/JsonCoding.h"

#include <utility>

namespace keyloom {

namespace {

constexpr QLatin1StringView kId("id");
constexpr QLatin1StringView kSlot("slot");
constexpr QLatin1StringView kKind("kind");
constexpr QLatin1StringView kLabel("label");
constexpr QLatin1StringView kBundleId("bundleId");
constexpr QLatin1StringView kActionId("actionId");
constexpr QLatin1StringView kShortcutIdentifier("shortcutIdentifier");
constexpr QLatin1StringView kIconName("iconName");
constexpr QLatin1StringView kIconSymbol("iconSymbol");
constexpr QLatin1StringView kAlternateBundleIds("alternateBundleIds");

} // namespace

// The id is the first member declared, so idFor reads the parameters before the later initializers
// move them away. Declaring id after bundleId or the identifiers would derive it from emptied
// strings.
DeckTile::DeckTile(qint64 slot, QString label, QString bundleId, DeckTileKind kind,
                   std::optional<QString> actionId, std::optional<QString> shortcutIdentifier,
                   std::optional<QString> iconName, std::optional<QString> iconSymbol,
                   std::optional<QStringList> alternateBundleIds)
    : id(idFor(kind, bundleId, actionId, shortcutIdentifier))
    , slot(slot)
    , kind(kind)
    , label(std::move(label))
    , bundleId(std::move(bundleId))
    , actionId(std::move(actionId))
    , shortcutIdentifier(std::move(shortcutIdentifier))
    , iconName(std::move(iconName))
    , iconSymbol(std::move(iconSymbol))
    , alternateBundleIds(std::move(alternateBundleIds))
{
}

DeckTile DeckTile::appTile(qint64 slot, const QString &label, const QString &bundleId,
                           std::optional<QString> iconName, std::optional<QStringList> alternateBundleIds)
{
    return DeckTile(slot, label, bundleId, DeckTileKind::app, std::nullopt, std::nullopt, std::move(iconName),
                    std::nullopt, std::move(alternateBundleIds));
}

// For volumeUp the actionId and the id are both "system.volume.up", the label is "Vol +" and the
// symbol "speaker.wave.3.fill". The bundleId stays empty.
DeckTile DeckTile::actionTile(qint64 slot, BuiltinAction action)
{
    return DeckTile(slot, BuiltinActions::label(action), QString(), DeckTileKind::action, rawValue(action),
                    std::nullopt, std::nullopt, BuiltinActions::iconSymbol(action), std::nullopt);
}

// An omitted symbol stays unset; defaultShortcutSymbol is not filled in here, so a caller that
// wants it passes it.
DeckTile DeckTile::shortcutTile(qint64 slot, const QString &label, const QString &identifier,
                                std::optional<QString> iconSymbol)
{
    return DeckTile(slot, label, QString(), DeckTileKind::shortcut, std::nullopt, identifier, std::nullopt,
                    std::move(iconSymbol), std::nullopt);
}

// The fallback to bundleId applies only when the identifier is unset. One that is present but
// empty gives an empty id.
QString DeckTile::idFor(DeckTileKind kind, const QString &bundleId, const std::optional<QString> &actionId,
                        const std::optional<QString> &shortcutIdentifier)
{
    switch (kind) {
    case DeckTileKind::app:
        return bundleId;
    case DeckTileKind::action:
        return actionId.value_or(bundleId);
    case DeckTileKind::shortcut:
        return shortcutIdentifier.value_or(bundleId);
    }
    return bundleId;
}

DeckTile DeckTile::withSlot(qint64 newSlot) const
{
    return DeckTile(newSlot, label, bundleId, kind, actionId, shortcutIdentifier, iconName, iconSymbol,
                    alternateBundleIds);
}

// An action or shortcut tile from the factories yields a list with one empty string, not an empty
// list.
QStringList DeckTile::allBundleIds() const
{
    QStringList ids{bundleId};
    if (alternateBundleIds)
        ids.append(*alternateBundleIds);
    return ids;
}

QJsonObject DeckTile::toJson() const
{
    QJsonObject object;
    object.insert(kId, id);
    // The 64-bit form keeps the slot an integer in JSON, which requireInt64 insists on when
    // reading it back.
    object.insert(kSlot, QJsonValue(slot));
    object.insert(kKind, rawValue(kind));
    object.insert(kLabel, label);
    object.insert(kBundleId, bundleId);
    // Unset fields are left out, while the five fields above are written even when empty.
    Json::putOptional(object, kActionId, actionId);
    Json::putOptional(object, kShortcutIdentifier, shortcutIdentifier);
    Json::putOptional(object, kIconName, iconName);
    Json::putOptional(object, kIconSymbol, iconSymbol);
    Json::putOptional(object, kAlternateBundleIds, alternateBundleIds);
    return object;
}

DeckTile DeckTile::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "tile");

    DeckTile tile;
    tile.slot = Json::requireInt64(object, kSlot);
    tile.label = Json::requireString(object, kLabel);
    // Required for every kind, so an action or shortcut tile must carry the key too, if only with
    // an empty string.
    tile.bundleId = Json::requireString(object, kBundleId);
    // Both identifiers are read before the kind, which may have to be inferred from them; when
    // both are present, action wins. With no kind and no id, an actionId of "system.volume.mute"
    // gives an action tile with that same id.
    tile.actionId = Json::optionalString(object, kActionId);
    tile.shortcutIdentifier = Json::optionalString(object, kShortcutIdentifier);

    // Without a kind, the identifiers that are present tell it.
    if (auto kind = Json::optionalEnum<DeckTileKind>(object, kKind))
        tile.kind = *kind;
    else if (tile.actionId)
        tile.kind = DeckTileKind::action;
    else if (tile.shortcutIdentifier)
        tile.kind = DeckTileKind::shortcut;
    else
        tile.kind = DeckTileKind::app;

    tile.iconName = Json::optionalString(object, kIconName);
    tile.iconSymbol = Json::optionalString(object, kIconSymbol);
    tile.alternateBundleIds = Json::optionalStringList(object, kAlternateBundleIds);

    // An explicit id is kept as stored, even when it differs from the rule.
    if (auto id = Json::optionalString(object, kId))
        tile.id = *id;
    else
        tile.id = idFor(tile.kind, tile.bundleId, tile.actionId, tile.shortcutIdentifier);
    return tile;
}

} // namespace keyloom
