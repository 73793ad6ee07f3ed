#pragma once

#include "protocol/WireCodec.h"
#include "protocol/WireMessage.h"

#include <QByteArray>

#include <variant>

namespace keyloom {

// The reply to one executor request: its ok message or its error message. Built as {message}.
template <typename OkPayload, typename ErrorPayload>
struct ExecutorResponse {
    std::variant<WireMessage<OkPayload>, WireMessage<ErrorPayload>> message;

    bool isOk() const { return message.index() == 0; }
    const WireMessage<OkPayload> *ok() const { return std::get_if<0>(&message); }
    const WireMessage<ErrorPayload> *error() const { return std::get_if<1>(&message); }

    // WireCodec::encode of the message held. Throws EncodingError.
    QByteArray encoded() const
    {
        return std::visit([](const auto &reply) { return WireCodec::encode(reply); }, message);
    }

    bool operator==(const ExecutorResponse &) const = default;
};

} // namespace keyloom
