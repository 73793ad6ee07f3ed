#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace keyloom {

// What the listener asks of the message router: replies for a frame, the pushed snapshot, the token test.
class MessageRouting {
public:
    virtual ~MessageRouting() = default;

    // Takes each reply text as soon as it is made, to be sent as its own frame in that order.
    using ReplySink = std::function<void(const QString &text)>;

    // Routes one inbound frame, handing its replies to `send`; throws (any std::exception) when the
    // frame gets no further reply.
    virtual QCoro::Task<void> routeMessage(QByteArray frame, std::optional<QString> token, ReplySink send) = 0;
    // The text of a pushed decks.snapshot (fresh id), or nullopt when it cannot be built.
    virtual QCoro::Task<std::optional<QString>> decksSnapshotPushText() = 0;
    // Whether a token belongs to the paired device (never called with an empty or missing token).
    virtual QCoro::Task<bool> isPairedToken(QString token) = 0;

    // The Automation hint the router set after a blocked Shortcut run; the menu shows it until dismissed.
    virtual std::optional<QString> shortcutCoachMessage() const { return std::nullopt; }
    virtual void clearShortcutCoachMessage() {}
};

} // namespace keyloom
