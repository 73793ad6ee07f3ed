#pragma once

#include "KeyloomAgent/connection/MessageRouting.h"
#include "KeyloomAgentCore/tests/support/Gate.h"

#include <QTimer>

#include <coroutine>
#include <stdexcept>
#include <utility>
#include <vector>

namespace keyloom::testing {

// A router that answers every frame with "<frame>|<token>" ("-" for no token), so a test sees which
// frame was routed with which token. Frames "no-reply" get none, "throw" make it throw, and frames
// that start with "hold" wait at the gate first.
class FakeMessageRouter : public MessageRouting {
public:
    QString pairedToken = QStringLiteral("paired-token");
    std::vector<std::pair<QByteArray, std::optional<QString>>> routed;
    std::vector<QString> tokenLookups;
    Gate gate;
    std::optional<QString> pushText = QStringLiteral("push");
    int pushRequests = 0;
    std::optional<QString> coachMessage;

    static QString replyFor(const QByteArray &frame, const std::optional<QString> &token)
    {
        return QString::fromUtf8(frame) + QLatin1Char('|') + token.value_or(QStringLiteral("-"));
    }

    QCoro::Task<void> routeMessage(QByteArray frame, std::optional<QString> token, ReplySink send) override
    {
        routed.emplace_back(frame, token);
        if (frame.startsWith("hold"))
            co_await gate.wait();
        if (frame == "no-reply")
            co_return;
        if (frame == "throw")
            throw std::runtime_error("unparseable");
        send(replyFor(frame, token));
    }

    QCoro::Task<std::optional<QString>> decksSnapshotPushText() override
    {
        ++pushRequests;
        co_return pushText;
    }

    QCoro::Task<bool> isPairedToken(QString token) override
    {
        tokenLookups.push_back(token);
        co_return token == pairedToken;
    }

    std::optional<QString> shortcutCoachMessage() const override { return coachMessage; }
    void clearShortcutCoachMessage() override { coachMessage.reset(); }
};

} // namespace keyloom::testing
