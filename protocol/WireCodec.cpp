#include "protocol/WireCodec.h"

#include "protocol/StrictUtf8.h"

namespace keyloom::WireCodec::detail {

namespace {
constexpr QLatin1StringView kType("type");
constexpr QLatin1StringView kId("id");
constexpr QLatin1StringView kPayload("payload");
} // namespace

QJsonObject envelope(const QString &type, const QUuid &id, const QJsonObject &payload)
{
    QJsonObject object;
    object.insert(kId, UuidText::format(id));
    object.insert(kPayload, payload);
    object.insert(kType, type);
    return object;
}

QByteArray envelopeAround(const QString &type, const QUuid &id, const QByteArray &payloadBytes)
{
    const QString idText = UuidText::format(id);
    QByteArray bytes;
    bytes.reserve(payloadBytes.size() + type.size() + idText.size() + 32);
    bytes.append(R"({"id":")").append(idText.toLatin1()).append(R"(","payload":)").append(payloadBytes);
    bytes.append(R"(,"type":")").append(type.toLatin1()).append(R"("})");
    return bytes;
}

QByteArray compactEnvelope(const QString &type, const QUuid &id, const QJsonObject &payload)
{
    if (!Json::isPlainText(type))
        return Json::compact(envelope(type, id, payload));
    // The keys in sorted order around the payload's own bytes: putting the payload into a second
    // object and writing that would copy and convert it again.
    return envelopeAround(type, id, Json::compact(payload));
}

const QJsonObject &checkEnvelope(const QJsonObject &object, QString &type, QUuid &id)
{
    type = Json::requireString(object, kType);
    id = Json::requireUuid(object, kId);
    // Only the key must be there: "deck.sync" takes whatever value it holds, null included.
    if (!object.contains(kPayload))
        throw DecodingError("\"payload\": missing");
    return object;
}

QString utf8Text(const QByteArray &bytes)
{
    std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        throw WireCodecError(WireCodecError::Code::invalidUTF8);
    return *std::move(text);
}

} // namespace keyloom::WireCodec::detail
