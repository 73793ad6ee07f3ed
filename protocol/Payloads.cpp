#include "protocol/Payloads.h"

#include "protocol/JsonCoding.h"

#include <QJsonArray>

namespace keyloom {

namespace {

constexpr QLatin1StringView kMethod("method");
constexpr QLatin1StringView kSecret("secret");
constexpr QLatin1StringView kDeviceName("deviceName");
constexpr QLatin1StringView kDeviceId("deviceId");
constexpr QLatin1StringView kToken("token");
constexpr QLatin1StringView kReason("reason");
constexpr QLatin1StringView kMessage("message");
constexpr QLatin1StringView kDecks("decks");
constexpr QLatin1StringView kDeckId("deckId");
constexpr QLatin1StringView kName("name");
constexpr QLatin1StringView kTiles("tiles");
constexpr QLatin1StringView kRunningBundleIds("runningBundleIds");
constexpr QLatin1StringView kIconRevisions("iconRevisions");
constexpr QLatin1StringView kBundleIds("bundleIds");
constexpr QLatin1StringView kBundleId("bundleId");
constexpr QLatin1StringView kRevision("revision");
constexpr QLatin1StringView kPngBase64("pngBase64");
constexpr QLatin1StringView kCode("code");
constexpr QLatin1StringView kTs("ts");
constexpr QLatin1StringView kRtt("rtt");
constexpr QLatin1StringView kActionId("actionId");
constexpr QLatin1StringView kShortcutIdentifier("shortcutIdentifier");
constexpr QLatin1StringView kLabel("label");

// A date without an ISO 8601 form (invalid, or a year outside 1...9999) would be written as a text
// that no reader accepts; refuse it like a number that is not finite.
QString dateText(const QDateTime &date, QLatin1StringView key)
{
    const QDateTime utc = date.toUTC();
    const int year = utc.date().year();
    if (!utc.isValid() || year < 1 || year > 9999)
        throw EncodingError("\"" + std::string(key.data(), key.size()) + "\": date has no ISO 8601 form");
    return IsoDate::format(utc);
}

// The many records of one required string.
QJsonObject single(QLatin1StringView key, const QString &value)
{
    QJsonObject object;
    object.insert(key, value);
    return object;
}

} // namespace

// pair.request

QJsonObject PairRequestPayload::toJson() const
{
    QJsonObject object;
    object.insert(kMethod, rawValue(method));
    object.insert(kSecret, secret);
    object.insert(kDeviceName, deviceName);
    object.insert(kDeviceId, UuidText::format(deviceId));
    return object;
}

PairRequestPayload PairRequestPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    PairRequestPayload payload;
    payload.method = Json::requireEnum<PairingMethod>(object, kMethod);
    payload.secret = Json::requireString(object, kSecret);
    payload.deviceName = Json::requireString(object, kDeviceName);
    payload.deviceId = Json::requireUuid(object, kDeviceId);
    return payload;
}

// pair.ok

QJsonObject PairOKPayload::toJson() const
{
    return single(kToken, token);
}

PairOKPayload PairOKPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return PairOKPayload{Json::requireString(object, kToken)};
}

// pair.fail

QJsonObject PairFailPayload::toJson() const
{
    QJsonObject object;
    object.insert(kReason, rawValue(reason));
    Json::putOptional(object, kMessage, message);
    return object;
}

PairFailPayload PairFailPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    PairFailPayload payload;
    payload.reason = Json::requireEnum<PairingFailureReason>(object, kReason);
    payload.message = Json::optionalString(object, kMessage);
    return payload;
}

// deck.snapshot, and each deck of decks.snapshot

QJsonObject DeckSnapshotPayload::toJson() const
{
    QJsonArray tileArray;
    for (const DeckTile &tile : tiles)
        tileArray.append(tile.toJson());

    QJsonObject object;
    object.insert(kDeckId, deckId);
    object.insert(kName, name);
    object.insert(kTiles, tileArray);
    // Always written, also when empty.
    object.insert(kRunningBundleIds, Json::stringArray(runningBundleIds));
    object.insert(kIconRevisions, Json::stringMap(iconRevisions));
    return object;
}

DeckSnapshotPayload DeckSnapshotPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "deck");
    DeckSnapshotPayload payload;
    payload.deckId = Json::requireString(object, kDeckId);
    payload.name = Json::requireString(object, kName);
    const QJsonArray tileArray = Json::requireArray(object, kTiles);
    payload.tiles.reserve(tileArray.size());
    for (const QJsonValue &tile : tileArray)
        payload.tiles.append(DeckTile::fromJson(tile));
    payload.runningBundleIds = Json::optionalStringList(object, kRunningBundleIds).value_or(QStringList());
    payload.iconRevisions = Json::optionalStringMap(object, kIconRevisions).value_or(QMap<QString, QString>());
    return payload;
}

// decks.snapshot

QJsonObject DecksSnapshotPayload::toJson() const
{
    QJsonArray deckArray;
    for (const DeckSnapshotPayload &deck : decks)
        deckArray.append(deck.toJson());
    QJsonObject object;
    object.insert(kDecks, deckArray);
    return object;
}

DecksSnapshotPayload DecksSnapshotPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    const QJsonArray deckArray = Json::requireArray(object, kDecks);
    DecksSnapshotPayload payload;
    payload.decks.reserve(deckArray.size());
    for (const QJsonValue &deck : deckArray)
        payload.decks.append(DeckSnapshotPayload::fromJson(deck));
    return payload;
}

// app.icon.request

QJsonObject AppIconRequestPayload::toJson() const
{
    QJsonObject object;
    object.insert(kBundleIds, Json::stringArray(bundleIds));
    return object;
}

AppIconRequestPayload AppIconRequestPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return AppIconRequestPayload{Json::requireStringList(object, kBundleIds)};
}

// app.icon

QJsonObject AppIconPayload::toJson() const
{
    QJsonObject object;
    object.insert(kBundleId, bundleId);
    object.insert(kRevision, revision);
    object.insert(kPngBase64, pngBase64);
    return object;
}

AppIconPayload AppIconPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    AppIconPayload payload;
    payload.bundleId = Json::requireString(object, kBundleId);
    payload.revision = Json::requireString(object, kRevision);
    payload.pngBase64 = Json::requireString(object, kPngBase64);
    return payload;
}

// app.launch, app.focus

QJsonObject AppActionPayload::toJson() const
{
    return single(kBundleId, bundleId);
}

AppActionPayload AppActionPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return AppActionPayload{Json::requireString(object, kBundleId)};
}

// app.ok

QJsonObject AppOKPayload::toJson() const
{
    return single(kBundleId, bundleId);
}

AppOKPayload AppOKPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return AppOKPayload{Json::requireString(object, kBundleId)};
}

// app.error

QJsonObject AppErrorPayload::toJson() const
{
    QJsonObject object;
    object.insert(kBundleId, bundleId);
    object.insert(kCode, rawValue(code));
    Json::putOptional(object, kMessage, message);
    return object;
}

AppErrorPayload AppErrorPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    AppErrorPayload payload;
    payload.bundleId = Json::requireString(object, kBundleId);
    payload.code = Json::requireEnum<AppErrorCode>(object, kCode);
    payload.message = Json::optionalString(object, kMessage);
    return payload;
}

// ping

QJsonObject PingPayload::toJson() const
{
    return single(kTs, dateText(ts, kTs));
}

PingPayload PingPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return PingPayload{Json::requireDate(object, kTs)};
}

// pong

QJsonObject PongPayload::toJson() const
{
    QJsonObject object;
    object.insert(kTs, dateText(ts, kTs));
    if (rtt)
        object.insert(kRtt, Json::finiteNumber(*rtt, kRtt));
    Json::putOptional(object, kRunningBundleIds, runningBundleIds);
    return object;
}

PongPayload PongPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    PongPayload payload;
    payload.ts = Json::requireDate(object, kTs);
    payload.rtt = Json::optionalDouble(object, kRtt);
    payload.runningBundleIds = Json::optionalStringList(object, kRunningBundleIds);
    return payload;
}

// action.run

QJsonObject ActionRunPayload::toJson() const
{
    return single(kActionId, actionId);
}

ActionRunPayload ActionRunPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return ActionRunPayload{Json::requireString(object, kActionId)};
}

// action.ok

QJsonObject ActionOKPayload::toJson() const
{
    return single(kActionId, actionId);
}

ActionOKPayload ActionOKPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return ActionOKPayload{Json::requireString(object, kActionId)};
}

// action.error

QJsonObject ActionErrorPayload::toJson() const
{
    QJsonObject object;
    object.insert(kActionId, actionId);
    object.insert(kCode, rawValue(code));
    Json::putOptional(object, kMessage, message);
    return object;
}

ActionErrorPayload ActionErrorPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    ActionErrorPayload payload;
    payload.actionId = Json::requireString(object, kActionId);
    payload.code = Json::requireEnum<ActionErrorCode>(object, kCode);
    payload.message = Json::optionalString(object, kMessage);
    return payload;
}

// shortcut.run

QJsonObject ShortcutRunPayload::toJson() const
{
    QJsonObject object;
    object.insert(kShortcutIdentifier, shortcutIdentifier);
    Json::putOptional(object, kLabel, label);
    return object;
}

ShortcutRunPayload ShortcutRunPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    ShortcutRunPayload payload;
    payload.shortcutIdentifier = Json::requireString(object, kShortcutIdentifier);
    payload.label = Json::optionalString(object, kLabel);
    return payload;
}

// shortcut.ok

QJsonObject ShortcutOKPayload::toJson() const
{
    return single(kShortcutIdentifier, shortcutIdentifier);
}

ShortcutOKPayload ShortcutOKPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    return ShortcutOKPayload{Json::requireString(object, kShortcutIdentifier)};
}

// shortcut.error

QJsonObject ShortcutErrorPayload::toJson() const
{
    QJsonObject object;
    object.insert(kShortcutIdentifier, shortcutIdentifier);
    object.insert(kCode, rawValue(code));
    Json::putOptional(object, kMessage, message);
    return object;
}

ShortcutErrorPayload ShortcutErrorPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    ShortcutErrorPayload payload;
    payload.shortcutIdentifier = Json::requireString(object, kShortcutIdentifier);
    payload.code = Json::requireEnum<ShortcutErrorCode>(object, kCode);
    payload.message = Json::optionalString(object, kMessage);
    return payload;
}

} // namespace keyloom
