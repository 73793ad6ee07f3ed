#pragma once

#include "KeyloomAgent/MessageRouting.h"

#include <QTimer>

#include <coroutine>
#include <stdexcept>
#include <utility>
#include <vector>

namespace keyloom::testing {

// Holds coroutines until it is opened; they then resume from the event loop.
class Gate {
public:
    auto wait()
    {
        struct Awaiter {
            Gate *gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    void open()
    {
        m_open = true;
        for (auto waiter : std::exchange(m_waiters, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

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

    QCoro::Task<QStringList> routeMessage(QByteArray frame, std::optional<QString> token) override
    {
        routed.emplace_back(frame, token);
        if (frame.startsWith("hold"))
            co_await gate.wait();
        if (frame == "no-reply")
            co_return QStringList();
        if (frame == "throw")
            throw std::runtime_error("unparseable");
        co_return QStringList{replyFor(frame, token)};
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
