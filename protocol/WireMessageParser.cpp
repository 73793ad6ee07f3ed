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

    static MessageEnvelope read(const QByteArray &frame)
    {
        const QJsonObject object = Json::parseObject(frame);
        return {Json::requireString(object, QLatin1StringView("type")),
                Json::requireUuid(object, QLatin1StringView("id"))};
    }
};

template <typename Case, typename Payload>
ParsedMessage decodeAs(const QByteArray &frame)
{
    return Case{WireCodec::decode<Payload>(frame)};
}

struct Route {
    QLatin1StringView type;
    ParsedMessage (*decode)(const QByteArray &);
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
    MessageEnvelope envelope = MessageEnvelope::read(frame);
    for (const Route &route : kRoutes) {
        if (envelope.type == route.type)
            return route.decode(frame);
    }
    return Unknown{std::move(envelope.type), envelope.id};
}

} // namespace keyloom::WireMessageParser
