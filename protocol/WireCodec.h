#pragma once

#include "protocol/JsonCoding.h"
#include "protocol/WireMessage.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace keyloom {

class WireCodecError : public std::exception {
public:
    enum class Code { invalidUTF8 };
    explicit WireCodecError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    const char *what() const noexcept override { return "encoded message is not valid UTF-8"; }
    bool operator==(const WireCodecError &other) const { return m_code == other.m_code; }

private:
    Code m_code;
};

// The one JSON form of every message: compact, keys sorted, non-ASCII as UTF-8, UUIDs upper case,
// dates in ISO 8601 UTC with whole seconds. Stateless, so safe from any thread.
struct PongPayload;

namespace WireCodec {

namespace detail {
QJsonObject envelope(const QString &type, const QUuid &id, const QJsonObject &payload);
// The envelope's bytes around a payload's compact bytes; the type must be plain text (Json::isPlainText).
QByteArray envelopeAround(const QString &type, const QUuid &id, const QByteArray &payloadBytes);
// The envelope's bytes, the same as Json::compact(envelope(...)).
QByteArray compactEnvelope(const QString &type, const QUuid &id, const QJsonObject &payload);
// Throws DecodingError when a key of the envelope is missing; returns the object.
const QJsonObject &checkEnvelope(const QJsonObject &object, QString &type, QUuid &id);
QString utf8Text(const QByteArray &bytes);
} // namespace detail

// Throws EncodingError (a number that is not finite).
template <typename Payload>
QByteArray encode(const WireMessage<Payload> &message)
{
    return detail::compactEnvelope(message.type, message.id, message.payload.toJson());
}

// A pong, the message every phone asks for every few seconds, is written straight to bytes; the same
// bytes as the generic form, which it falls back to for anything unusual.
template <>
QByteArray encode<PongPayload>(const WireMessage<PongPayload> &message);

// Reads a frame, already parsed into its top-level object, as a message of the given payload type.
// Throws DecodingError.
template <typename Payload>
WireMessage<Payload> decodeObject(const QJsonObject &frame)
{
    WireMessage<Payload> message;
    const QJsonObject &object = detail::checkEnvelope(frame, message.type, message.id);
    message.payload = Payload::fromJson(object.value(QLatin1StringView("payload")));
    return message;
}

// Reads one whole frame as a message of the given payload type. Throws DecodingError.
template <typename Payload>
WireMessage<Payload> decode(const QByteArray &bytes)
{
    return decodeObject<Payload>(Json::parseObject(bytes));
}

// encode, taken as text. Throws WireCodecError when the bytes are not UTF-8.
template <typename Payload>
QString encodeString(const WireMessage<Payload> &message)
{
    return detail::utf8Text(encode(message));
}

} // namespace WireCodec
} // namespace keyloom
