#pragma once

#include "KeyloomAgentCore/AppLauncher.h"
#include "protocol/Payloads.h"
#include "protocol/WireMessage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <variant>

namespace keyloom {

// The reply to one "app.launch" or "app.focus": "app.ok" or "app.error".
struct AppMessageResponse {
    std::variant<WireMessage<AppOKPayload>, WireMessage<AppErrorPayload>> message;

    // The reply to the request `id` that produced `outcome`.
    static AppMessageResponse from(const AppLauncherOutcome &outcome, const QUuid &id);

    bool isOk() const { return message.index() == 0; }
    const WireMessage<AppOKPayload> *ok() const { return std::get_if<0>(&message); }
    const WireMessage<AppErrorPayload> *error() const { return std::get_if<1>(&message); }

    // WireCodec::encode of the message held. Throws EncodingError.
    QByteArray encoded() const;

    bool operator==(const AppMessageResponse &) const = default;
};

// A bundle identifier and a request id in, the reply message out.
class AppMessageHandler {
public:
    explicit AppMessageHandler(AppLauncher launcher) : m_launcher(std::move(launcher)) {}

    const AppLauncher &launcher() const { return m_launcher; }

    QCoro::Task<AppMessageResponse> handleLaunch(QString bundleId, QUuid id) const;
    QCoro::Task<AppMessageResponse> handleFocus(QString bundleId, QUuid id) const;

private:
    AppLauncher m_launcher;
};

} // namespace keyloom
