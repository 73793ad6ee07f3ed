#include "protocol/JsonCoding.h"
#include "protocol/Payloads.h"
#include "protocol/WireCodec.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace keyloom::WireCodec {

namespace {

// A number as Qt's JSON writer gives it: whole values up to 2^53 as integers, others in the
// shortest form that reads back the same.
QByteArray numberText(double value)
{
    constexpr double maxSafeInteger = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::abs(value) <= maxSafeInteger)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<QByteArray> directPong(const WireMessage<PongPayload> &message)
{
    const PongPayload &payload = message.payload;
    const QDateTime ts = payload.ts.toUTC();
    if (!ts.isValid() || ts.date().year() < 1 || ts.date().year() > 9999)
        return std::nullopt; // the generic form says why
    if (payload.rtt && !std::isfinite(*payload.rtt))
        return std::nullopt;
    if (!Json::isPlainText(message.type))
        return std::nullopt;
    const std::optional<QStringList> &ids = payload.runningBundleIds;
    if (ids && !std::all_of(ids->cbegin(), ids->cend(), Json::isPlainText))
        return std::nullopt;

    // Keys in sorted order, as the generic form writes them.
    QByteArray bytes;
    bytes.reserve(96);
    bytes.append('{');
    if (payload.rtt)
        bytes.append(R"("rtt":)").append(numberText(*payload.rtt)).append(',');
    if (ids) {
        bytes.append(R"("runningBundleIds":[)");
        for (qsizetype i = 0; i < ids->size(); ++i) {
            if (i > 0)
                bytes.append(',');
            bytes.append('"').append(ids->at(i).toLatin1()).append('"');
        }
        bytes.append("],");
    }
    bytes.append(R"("ts":")").append(IsoDate::format(ts).toLatin1()).append(R"("})");
    return detail::envelopeAround(message.type, message.id, bytes);
}

} // namespace

template <>
QByteArray encode<PongPayload>(const WireMessage<PongPayload> &message)
{
    if (std::optional<QByteArray> bytes = directPong(message))
        return *std::move(bytes);
    return detail::compactEnvelope(message.type, message.id, message.payload.toJson());
}

} // namespace keyloom::WireCodec
