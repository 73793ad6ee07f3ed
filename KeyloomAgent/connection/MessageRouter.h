#pragma once

#include "KeyloomAgent/connection/MessageRouting.h"
#include "KeyloomAgent/decks/RunningBundleIdsCache.h"

#include "KeyloomAgentCore/ActionMessageHandler.h"
#include "KeyloomAgentCore/AppMessageHandler.h"
#include "KeyloomAgentCore/ShortcutMessageHandler.h"
#include "KeyloomAgentCore/ShortcutWireHandler.h"
#include "KeyloomAgentCore/WorkspaceClient.h"

#include "protocol/KeyloomService.h"
#include "protocol/Payloads.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace keyloom {

class AppIconProvider;
class DeckStore;
class PairingService;
class ShortcutIconProvider;

// Turns each frame from a phone into its reply texts: parses it, checks the connection's token
// against the paired device for every message that needs one, runs the request and encodes the
// answer. Confined to the main thread; the executors run off it and are awaited, so frames of other
// connections are routed meanwhile.
class MessageRouter : public QObject, public MessageRouting {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // "Missing or invalid X-Keyloom-Token header"
    static inline const QString unauthorizedMessage =
        QStringLiteral("Missing or invalid ") + KeyloomService::tokenHeaderName + QStringLiteral(" header");
    static inline const QString shortcutCoachText = QStringLiteral(
        "Allow this Shortcut on this computer (its file in the Shortcuts folder, ~/.local/share/KeyloomAgent/Shortcuts), "
        "then try again.");

    // The pairing service, deck store and icon providers must outlive the router. `clock` gives the
    // time a ping is answered at (the current UTC time when not given).
    MessageRouter(PairingService &pairingService, AppMessageHandler appMessageHandler,
                  ActionMessageHandler actionMessageHandler, ShortcutWireHandler shortcutWireHandler,
                  DeckStore &deckStore, WorkspaceClient workspace, AppIconProvider &iconProvider,
                  ShortcutIconProvider &shortcutIconProvider, Clock clock = {}, QObject *parent = nullptr);
    ~MessageRouter() override;

    // MessageRouting
    QCoro::Task<void> routeMessage(QByteArray frame, std::optional<QString> token, ReplySink send) override;
    QCoro::Task<std::optional<QString>> decksSnapshotPushText() override;
    QCoro::Task<bool> isPairedToken(QString token) override;
    std::optional<QString> shortcutCoachMessage() const override { return m_shortcutCoachMessage; }
    void clearShortcutCoachMessage() override { m_shortcutCoachMessage.reset(); }

    // Identifiers past it in one icon request are not answered: a deck has far fewer keys.
    static constexpr qsizetype maxIconIdsPerRequest = 64;

    // The identifiers an icon request is answered for: each once, in the order of its first mention,
    // at most maxIconIdsPerRequest of them.
    static QStringList iconRequestIds(const QStringList &bundleIds);

    // Sends one "app.icon" text per answered identifier that has an icon, in request order, each with
    // a fresh id, as each is made. Throws when a message cannot be encoded; nothing more is sent then.
    QCoro::Task<void> iconMessages(QStringList bundleIds, ReplySink send);

    // The refusal of an app request, or of deck.sync with bundleId "", for lack of a valid token.
    static QString unauthorizedAppError(const QUuid &id, const QString &bundleId);
    // The text of the message the response holds. Throw EncodingError or WireCodecError.
    static QString encodeAppResponse(const AppMessageResponse &response);
    static QString encodeActionResponse(const ActionMessageResponse &response);
    static QString encodeShortcutResponse(const ShortcutMessageResponse &response);

private:
    bool hasValidToken(const std::optional<QString> &token) const;
    QCoro::Task<QList<DeckSnapshotPayload>> snapshotDecks();
    void noteShortcutReply(const QByteArray &reply);

    PairingService &m_pairingService;
    AppMessageHandler m_appMessageHandler;
    ActionMessageHandler m_actionMessageHandler;
    ShortcutWireHandler m_shortcutWireHandler;
    DeckStore &m_deckStore;
    WorkspaceClient m_workspace;
    AppIconProvider &m_iconProvider;
    ShortcutIconProvider &m_shortcutIconProvider;
    Clock m_clock;
    std::optional<QString> m_shortcutCoachMessage;
    // Every phone's pings share it.
    std::shared_ptr<RunningBundleIdsCache> m_runningBundleIds = std::make_shared<RunningBundleIdsCache>();
};

} // namespace keyloom
