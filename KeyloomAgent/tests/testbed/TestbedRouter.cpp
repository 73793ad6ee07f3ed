/*
 * Answers the suite's JSON messages with fixed replies that depend on whether the caller's token
 * equals the one given at construction. routeMessage parses a frame, picks a branch by its "type"
 * and returns at most one encoded reply, which carries the request's own id. decksSnapshotPushText
 * builds the same empty deck list with no request behind it, so it makes up an id.
 */
#include "TestbedRouter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace keyloom::testbed {

namespace {

QString encode(const QString &type, const QString &id, const QJsonObject &payload)
{
    const QJsonObject message{{QStringLiteral("type"), type}, {QStringLiteral("id"), id},
                              {QStringLiteral("payload"), payload}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// An empty token is never paired, even if the stored one is empty too; a bare comparison would
// call those two equal.
bool TestbedRouter::isPaired(const std::optional<QString> &token) const
{
    return token && !token->isEmpty() && *token == m_pairedToken;
}

// Both arguments are taken by value, so the coroutine's own copies outlive its suspension. An
// exception thrown here is kept in the task and rethrown to whoever awaits it.
QCoro::Task<QStringList> TestbedRouter::routeMessage(QByteArray frame, std::optional<QString> token)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("not a JSON object");
    const QJsonObject message = document.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    const QString id = message.value(QStringLiteral("id")).toString();

    if (type == QLatin1String("ping")) {
        if (!isPaired(token))
            co_return QStringList();
        const QJsonValue ts = message.value(QStringLiteral("payload")).toObject().value(QStringLiteral("ts"));
        // The payload's ts is read as seconds, so the millisecond clock is divided by 1000: ts
        // 1700000000 at clock 1700000000250 gives an rtt of 0.25.
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        co_return QStringList{encode(QStringLiteral("pong"), id,
                                     {{QStringLiteral("ts"), ts},
                                      {QStringLiteral("rtt"), now - ts.toDouble()},
                                      {QStringLiteral("runningBundleIds"), QJsonArray()}})};
    }
    if (type == QLatin1String("deck.sync")) {
        // The real route awaits the deck store's thread; so does this one, for a moment.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!isPaired(token))
            co_return QStringList{encode(QStringLiteral("app.error"), id,
                                         {{QStringLiteral("bundleId"), QString()},
                                          {QStringLiteral("code"), QStringLiteral("unauthorized")},
                                          {QStringLiteral("message"),
                                           QStringLiteral("Missing or invalid X-Keyloom-Token header")}})};
        co_return QStringList{
            encode(QStringLiteral("decks.snapshot"), id, {{QStringLiteral("decks"), QJsonArray()}})};
    }
    co_return QStringList();
}

QCoro::Task<std::optional<QString>> TestbedRouter::decksSnapshotPushText()
{
    co_return encode(QStringLiteral("decks.snapshot"), freshId(), {{QStringLiteral("decks"), QJsonArray()}});
}

QCoro::Task<bool> TestbedRouter::isPairedToken(QString token)
{
    co_return token == m_pairedToken;
}

} // namespace keyloom::testbed
