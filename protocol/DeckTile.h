#pragma once

#include "protocol/BuiltinAction.h"
#include "protocol/StringEnum.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace keyloom {

enum class DeckTileKind { app, action, shortcut };

constexpr auto enumTable(DeckTileKind)
{
    return EnumTable<DeckTileKind, 3>{{
        {DeckTileKind::app, "app"},
        {DeckTileKind::action, "action"},
        {DeckTileKind::shortcut, "shortcut"},
    }};
}

// One key of a deck, as stored in the decks file and sent to the phone.
struct DeckTile {
    QString id;
    qint64 slot = 0;
    DeckTileKind kind = DeckTileKind::app;
    QString label;
    QString bundleId;
    std::optional<QString> actionId;
    std::optional<QString> shortcutIdentifier;
    std::optional<QString> iconName;
    std::optional<QString> iconSymbol;
    std::optional<QStringList> alternateBundleIds;

    static inline const QString defaultShortcutSymbol = QStringLiteral("arrow.triangle.turn.up.right.diamond.fill");

    DeckTile() = default;
    // The id is never given: it follows from kind and identifiers (see idFor).
    DeckTile(qint64 slot, QString label, QString bundleId, DeckTileKind kind,
             std::optional<QString> actionId = std::nullopt,
             std::optional<QString> shortcutIdentifier = std::nullopt,
             std::optional<QString> iconName = std::nullopt,
             std::optional<QString> iconSymbol = std::nullopt,
             std::optional<QStringList> alternateBundleIds = std::nullopt);

    static DeckTile appTile(qint64 slot, const QString &label, const QString &bundleId,
                            std::optional<QString> iconName = std::nullopt,
                            std::optional<QStringList> alternateBundleIds = std::nullopt);
    static DeckTile actionTile(qint64 slot, BuiltinAction action);
    static DeckTile shortcutTile(qint64 slot, const QString &label, const QString &identifier,
                                 std::optional<QString> iconSymbol = std::nullopt);

    // app: bundleId; action: actionId when present, else bundleId; shortcut likewise.
    static QString idFor(DeckTileKind kind, const QString &bundleId, const std::optional<QString> &actionId,
                         const std::optional<QString> &shortcutIdentifier);

    // A copy with a new slot; the id is derived afresh.
    DeckTile withSlot(qint64 newSlot) const;
    // bundleId followed by the alternates, duplicates and empty strings kept.
    QStringList allBundleIds() const;

    QJsonObject toJson() const;
    // Throws DecodingError.
    static DeckTile fromJson(const QJsonValue &value);

    bool operator==(const DeckTile &) const = default;
};

} // namespace keyloom
