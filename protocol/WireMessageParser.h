#pragma once

#include "protocol/Payloads.h"
#include "protocol/WireMessage.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <variant>

namespace keyloom {

// Turns one inbound frame from the phone into the request the router switches on.
namespace WireMessageParser {

struct PairRequest {
    WireMessage<PairRequestPayload> message;
    bool operator==(const PairRequest &) const = default;
};
struct DeckSync {
    WireMessage<EmptyPayload> message;
    bool operator==(const DeckSync &) const = default;
};
struct Ping {
    WireMessage<PingPayload> message;
    bool operator==(const Ping &) const = default;
};
struct AppLaunch {
    WireMessage<AppActionPayload> message;
    bool operator==(const AppLaunch &) const = default;
};
struct AppFocus {
    WireMessage<AppActionPayload> message;
    bool operator==(const AppFocus &) const = default;
};
struct ActionRun {
    WireMessage<ActionRunPayload> message;
    bool operator==(const ActionRun &) const = default;
};
struct ShortcutRun {
    WireMessage<ShortcutRunPayload> message;
    bool operator==(const ShortcutRun &) const = default;
};
struct AppIconRequest {
    WireMessage<AppIconRequestPayload> message;
    bool operator==(const AppIconRequest &) const = default;
};
// Any type the agent does not serve ("deck.snapshot" included); its payload is never read.
struct Unknown {
    QString type;
    QUuid id;
    bool operator==(const Unknown &) const = default;
};

using ParsedMessage =
    std::variant<PairRequest, DeckSync, Ping, AppLaunch, AppFocus, ActionRun, ShortcutRun, AppIconRequest, Unknown>;

// Pure; throws DecodingError when the envelope or a served type's payload does not decode.
ParsedMessage parse(const QByteArray &frame);

} // namespace WireMessageParser
} // namespace keyloom
