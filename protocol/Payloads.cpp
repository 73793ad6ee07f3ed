/*
 * Turns each message payload into a JSON object and back, one toJson and fromJson pair per record.
 * Shapes that recur, a lone string or an error with a code and a message, go through the
 * file-local helpers; lists, maps, dates and optional fields go through the Json functions. A
 * reader first takes the value as an object, then pulls each field by the same key constant the
 * writer used, so both directions agree on the names. The functions share no mutable state and
 * need no order of calls.
 */
#include "protocol/Payloads.h"

#include "protocol/JsonCoding.h"

namespace keyloom {

namespace {

// Several keys serve more than one record: kBundleId stands in app.icon, app.launch, app.focus,
// app.ok and app.error, so changing its text changes all of them. PongWriter.cpp spells out "rtt",
// "runningBundleIds" and "ts" itself, so a change to those three has to be made there too.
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
    // The year is tested after the move to UTC because UTC is what gets written: 9999-12-31 23:30
    // in a zone one hour behind UTC becomes year 10000 and is refused.
    const QDateTime utc = date.toUTC();
    const int year = utc.date().year();
    // directPong in PongWriter.cpp tests the same bounds and, when they fail, falls back to toJson
    // so that this exception is raised. Keep the two conditions in step.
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

// The braces fill the first member, so Payload must be an aggregate whose first field is the
// string stored under `key`. A second field added to such a record would be left at its default
// here.
template <typename Payload>
Payload singleFromJson(const QJsonValue &value, QLatin1StringView key)
{
    return Payload{Json::requireString(Json::object(value, "payload"), key)};
}

// app.error, action.error and shortcut.error: what was asked for under `idKey`, the code and an
// optional message, in this order.
template <typename Code>
QJsonObject errorJson(QLatin1StringView idKey, const QString &id, Code code, const std::optional<QString> &message)
{
    QJsonObject object = single(idKey, id);
    object.insert(kCode, rawValue(code));
    Json::putOptional(object, kMessage, message);
    return object;
}

// Payload must be an aggregate of id, code and message in that order. decltype takes the enum from
// the record itself, so the text is matched against that message's own codes: "cancelled" is in
// the table for shortcut.error but not in the one for app.error.
template <typename Payload>
Payload errorFromJson(const QJsonValue &value, QLatin1StringView idKey)
{
    const QJsonObject object = Json::object(value, "payload");
    // A braced list is read left to right: the first bad key is the one reported.
    return Payload{Json::requireString(object, idKey), Json::requireEnum<decltype(Payload::code)>(object, kCode),
                   Json::optionalString(object, kMessage)};
}

} // namespace

// pair.request

QJsonObject PairRequestPayload::toJson() const
{
    // QJsonObject keeps its keys sorted, so the order of the inserts does not decide the order of
    // the output; deviceId comes out first here.
    QJsonObject object;
    object.insert(kMethod, rawValue(method));
    object.insert(kSecret, secret);
    object.insert(kDeviceName, deviceName);
    // Written by UuidText::format and read by Json::requireUuid, so the two have to agree on the
    // text form.
    object.insert(kDeviceId, UuidText::format(deviceId));
    return object;
}

// All four fields are required, so the defaults of the record do not survive a successful read.
// When a field throws, the local payload is dropped and the caller gets no half-filled record.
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
    return singleFromJson<PairOKPayload>(value, kToken);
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
    // A missing message is no failure: {"reason":"lockout"} reads as lockout with the message
    // unset.
    payload.message = Json::optionalString(object, kMessage);
    return payload;
}

// deck.snapshot, and each deck of decks.snapshot

QJsonObject DeckSnapshotPayload::toJson() const
{
    QJsonObject object;
    object.insert(kDeckId, deckId);
    object.insert(kName, name);
    object.insert(kTiles, Json::recordArray(tiles));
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
    // Required, unlike the two fields below: a deck without tiles still has to carry the key.
    payload.tiles = Json::requireRecords<DeckTile>(object, kTiles);
    // value_or folds an absent list into an empty one, so the two cannot be told apart afterwards.
    // A deck read without this key is written back with an empty array.
    payload.runningBundleIds = Json::optionalStringList(object, kRunningBundleIds).value_or(QStringList());
    payload.iconRevisions = Json::optionalStringMap(object, kIconRevisions).value_or(QMap<QString, QString>());
    return payload;
}

// decks.snapshot

QJsonObject DecksSnapshotPayload::toJson() const
{
    QJsonObject object;
    object.insert(kDecks, Json::recordArray(decks));
    return object;
}

DecksSnapshotPayload DecksSnapshotPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "payload");
    // The elements have the shape of a deck.snapshot payload, so a field added to
    // DeckSnapshotPayload appears in both messages.
    return DecksSnapshotPayload{Json::requireRecords<DeckSnapshotPayload>(object, kDecks)};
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
    // The list is required here, while a deck may omit its runningBundleIds; a request for no
    // icons still needs the key.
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
    // Kept as text and not decoded here, so a successful read does not show that the string is
    // Base64 or holds a PNG.
    payload.pngBase64 = Json::requireString(object, kPngBase64);
    return payload;
}

// app.launch, app.focus

QJsonObject AppActionPayload::toJson() const
{
    return single(kBundleId, bundleId);
}

// The result does not tell a launch from a focus; that distinction lies in the message type
// outside the payload.
AppActionPayload AppActionPayload::fromJson(const QJsonValue &value)
{
    return singleFromJson<AppActionPayload>(value, kBundleId);
}

// app.ok

QJsonObject AppOKPayload::toJson() const
{
    return single(kBundleId, bundleId);
}

AppOKPayload AppOKPayload::fromJson(const QJsonValue &value)
{
    return singleFromJson<AppOKPayload>(value, kBundleId);
}

// app.error

QJsonObject AppErrorPayload::toJson() const
{
    return errorJson(kBundleId, bundleId, code, message);
}

AppErrorPayload AppErrorPayload::fromJson(const QJsonValue &value)
{
    return errorFromJson<AppErrorPayload>(value, kBundleId);
}

// ping

QJsonObject PingPayload::toJson() const
{
    // A default-constructed QDateTime is invalid, so a ping whose ts was not set throws
    // EncodingError here.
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
    // encode<PongPayload> in PongWriter.cpp writes the common case by hand and comes here only
    // when its checks refuse the message. A new or changed field must be handled in both places,
    // or the output would depend on the path taken.
    QJsonObject object;
    object.insert(kTs, dateText(ts, kTs));
    // Not passed to putOptional because the number has to be finite first: JSON has no form for
    // NaN or infinity.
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
    // No value_or, unlike in a deck: an absent list stays unset and remains distinct from one that
    // arrived as [].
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
    return singleFromJson<ActionRunPayload>(value, kActionId);
}

// action.ok

QJsonObject ActionOKPayload::toJson() const
{
    return single(kActionId, actionId);
}

ActionOKPayload ActionOKPayload::fromJson(const QJsonValue &value)
{
    return singleFromJson<ActionOKPayload>(value, kActionId);
}

// action.error

QJsonObject ActionErrorPayload::toJson() const
{
    // With actionId "a1", code failed and no message this gives {"actionId":"a1","code":"failed"}.
    return errorJson(kActionId, actionId, code, message);
}

ActionErrorPayload ActionErrorPayload::fromJson(const QJsonValue &value)
{
    return errorFromJson<ActionErrorPayload>(value, kActionId);
}

// shortcut.run

QJsonObject ShortcutRunPayload::toJson() const
{
    // Built by hand because single() has no place for the optional label.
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
    // A run request without a label is accepted, and the field stays unset instead of becoming an
    // empty string.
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
    return singleFromJson<ShortcutOKPayload>(value, kShortcutIdentifier);
}

// shortcut.error

QJsonObject ShortcutErrorPayload::toJson() const
{
    return errorJson(kShortcutIdentifier, shortcutIdentifier, code, message);
}

// The id is read first, then the code, then the message, so an object lacking both id and code is
// reported for shortcutIdentifier.
ShortcutErrorPayload ShortcutErrorPayload::fromJson(const QJsonValue &value)
{
    return errorFromJson<ShortcutErrorPayload>(value, kShortcutIdentifier);
}

} // namespace keyloom
