#pragma once

#include "KeyloomAgent/MessageRouting.h"

namespace keyloom::testbed {

// A stand-in for the message router with the real router's answers to the requests the suite
// sends: "ping" gets a "pong" and "deck.sync" a "decks.snapshot" with the paired token; without
// it, "ping" gets nothing and "deck.sync" an "app.error" with code "unauthorized". Like the real
// route, "deck.sync" answers after an await. A frame that is not a JSON object gets no reply (it
// throws); any other type gets none.
class TestbedRouter : public MessageRouting {
public:
    explicit TestbedRouter(QString pairedToken) : m_pairedToken(std::move(pairedToken)) {}

    QCoro::Task<QStringList> routeMessage(QByteArray frame, std::optional<QString> token) override;
    QCoro::Task<std::optional<QString>> decksSnapshotPushText() override;
    QCoro::Task<bool> isPairedToken(QString token) override;

private:
    bool isPaired(const std::optional<QString> &token) const;

    QString m_pairedToken;
};

} // namespace keyloom::testbed
