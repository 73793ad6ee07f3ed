#pragma once

#include "protocol/StringEnum.h"

#include <QString>
#include <QUuid>

namespace keyloom {

// The twenty message types of the phone link.
enum class MessageType {
    pairRequest, pairOK, pairFail, deckSync, deckSnapshot, decksSnapshot, appLaunch, appFocus, appOK, appError,
    ping, pong, appIconRequest, appIcon, actionRun, actionOK, actionError, shortcutRun, shortcutOK, shortcutError,
};

constexpr auto enumTable(MessageType)
{
    return EnumTable<MessageType, 20>{{
        {MessageType::pairRequest, "pair.request"},
        {MessageType::pairOK, "pair.ok"},
        {MessageType::pairFail, "pair.fail"},
        {MessageType::deckSync, "deck.sync"},
        {MessageType::deckSnapshot, "deck.snapshot"},
        {MessageType::decksSnapshot, "decks.snapshot"},
        {MessageType::appLaunch, "app.launch"},
        {MessageType::appFocus, "app.focus"},
        {MessageType::appOK, "app.ok"},
        {MessageType::appError, "app.error"},
        {MessageType::ping, "ping"},
        {MessageType::pong, "pong"},
        {MessageType::appIconRequest, "app.icon.request"},
        {MessageType::appIcon, "app.icon"},
        {MessageType::actionRun, "action.run"},
        {MessageType::actionOK, "action.ok"},
        {MessageType::actionError, "action.error"},
        {MessageType::shortcutRun, "shortcut.run"},
        {MessageType::shortcutOK, "shortcut.ok"},
        {MessageType::shortcutError, "shortcut.error"},
    }};
}

// The envelope of every message. `type` is a plain string so that a reader keeps types it does not know.
// Payload types provide `QJsonObject toJson() const` and `static Payload fromJson(const QJsonValue &)`.
template <typename Payload>
struct WireMessage {
    QString type;
    QUuid id;
    Payload payload;

    bool operator==(const WireMessage &) const = default;
};

} // namespace keyloom
