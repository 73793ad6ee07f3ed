#include "protocol/WireMessageParser.h"

#include "protocol/JsonCoding.h"
#include "protocol/WireCodec.h"

#include <array>

namespace keyloom::WireMessageParser {

namespace {

// Just enough of the frame to choose the payload type; the payload is not looked at.
struct MessageEnvelope {
    QString type;
    QUuid id;

    static MessageEnvelope read(const QJsonObject &frame)
    {
        return {Json::requireString(frame, QLatin1StringView("type")), Json::requireUuid(frame, QLatin1StringView("id"))};
    }
};

template <typename Case, typename Payload>
ParsedMessage decodeAs(const QJsonObject &frame)
{
    return Case{WireCodec::decodeObject<Payload>(frame)};
}

struct Route {
    QLatin1StringView type;
    ParsedMessage (*decode)(const QJsonObject &);
};

// Tried in this order; the strings must match the message types exactly.
constexpr std::array<Route, 8> kRoutes{{
    {QLatin1StringView("pair.request"), &decodeAs<PairRequest, PairRequestPayload>},
    {QLatin1StringView("deck.sync"), &decodeAs<DeckSync, EmptyPayload>},
    {QLatin1StringView("ping"), &decodeAs<Ping, PingPayload>},
    {QLatin1StringView("app.launch"), &decodeAs<AppLaunch, AppActionPayload>},
    {QLatin1StringView("app.focus"), &decodeAs<AppFocus, AppActionPayload>},
    {QLatin1StringView("action.run"), &decodeAs<ActionRun, ActionRunPayload>},
    {QLatin1StringView("shortcut.run"), &decodeAs<ShortcutRun, ShortcutRunPayload>},
    {QLatin1StringView("app.icon.request"), &decodeAs<AppIconRequest, AppIconRequestPayload>},
}};

} // namespace

ParsedMessage parse(const QByteArray &frame)
{
    // Parsed once; the envelope is read on its own first, to choose the payload.
    const QJsonObject object = Json::parseObject(frame);
    MessageEnvelope envelope = MessageEnvelope::read(object);
    for (const Route &route : kRoutes) {
        if (envelope.type == route.type)
            return route.decode(object);
    }
    return Unknown{std::move(envelope.type), envelope.id};
}

} // namespace keyloom::WireMessageParser
