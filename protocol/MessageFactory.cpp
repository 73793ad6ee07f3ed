/*
 * Builds typed wire messages through one shared path: a builder packs its arguments into the
 * payload type for its message, and a file-local template wraps that payload with the raw form of
 * the message type and the caller's id. No state is kept, so the builders can be called in any
 * order and the same arguments give equal contents. Which payload type goes with which message
 * type is settled by hand in each builder, since the template accepts any combination.
 */
#include "protocol/MessageFactory.h"

#include <utility>

namespace keyloom::MessageFactory {

namespace {
// Payload is deduced from the argument, so the return type follows the payload a builder passes,
// not the MessageType. A new builder must therefore name a matching pair itself. The payload is
// taken by value so that a temporary can be moved on into the envelope.
template <typename Payload>
WireMessage<Payload> make(MessageType type, Payload payload, const QUuid &id)
{
    return WireMessage<Payload>{rawValue(type), id, std::move(payload)};
}
} // namespace

WireMessage<PairRequestPayload> pairRequest(PairingMethod method, const QString &secret, const QString &deviceName,
                                            const QUuid &deviceId, const QUuid &id)
{
    // The values are positional, and secret and deviceName are both QString, so swapping them
    // would still compile. Nothing here compares the form of the secret with the pairing method.
    return make(MessageType::pairRequest, PairRequestPayload{method, secret, deviceName, deviceId}, id);
}

WireMessage<PairOKPayload> pairOK(const QString &token, const QUuid &id)
{
    return make(MessageType::pairOK, PairOKPayload{token}, id);
}

WireMessage<PairFailPayload> pairFail(PairingFailureReason reason, const std::optional<QString> &message,
                                      const QUuid &id)
{
    return make(MessageType::pairFail, PairFailPayload{reason, message}, id);
}

WireMessage<EmptyPayload> deckSync(const QUuid &id)
{
    // This message has no data of its own; the empty payload keeps its envelope in the same
    // three-part form as the others.
    return make(MessageType::deckSync, EmptyPayload{}, id);
}

WireMessage<DeckSnapshotPayload> deckSnapshot(const QString &deckId, const QString &name, const QList<DeckTile> &tiles,
                                              const QStringList &runningBundleIds,
                                              const QMap<QString, QString> &iconRevisions, const QUuid &id)
{
    return make(MessageType::deckSnapshot, DeckSnapshotPayload{deckId, name, tiles, runningBundleIds, iconRevisions},
                id);
}

WireMessage<DecksSnapshotPayload> decksSnapshot(const QList<DeckSnapshotPayload> &decks, const QUuid &id)
{
    // Takes bare deck payloads, not finished deckSnapshot messages, so all the decks share the one
    // id of this envelope.
    return make(MessageType::decksSnapshot, DecksSnapshotPayload{decks}, id);
}

WireMessage<AppIconRequestPayload> appIconRequest(const QStringList &bundleIds, const QUuid &id)
{
    return make(MessageType::appIconRequest, AppIconRequestPayload{bundleIds}, id);
}

WireMessage<AppIconPayload> appIcon(const QString &bundleId, const QString &revision, const QString &pngBase64,
                                    const QUuid &id)
{
    return make(MessageType::appIcon, AppIconPayload{bundleId, revision, pngBase64}, id);
}

WireMessage<AppActionPayload> appLaunch(const QString &bundleId, const QUuid &id)
{
    return make(MessageType::appLaunch, AppActionPayload{bundleId}, id);
}

WireMessage<AppActionPayload> appFocus(const QString &bundleId, const QUuid &id)
{
    // Same payload type as appLaunch: only the type value in the envelope tells the two requests
    // apart.
    return make(MessageType::appFocus, AppActionPayload{bundleId}, id);
}

WireMessage<AppOKPayload> appOK(const QString &bundleId, const QUuid &id)
{
    return make(MessageType::appOK, AppOKPayload{bundleId}, id);
}

WireMessage<AppErrorPayload> appError(const QString &bundleId, AppErrorCode code,
                                      const std::optional<QString> &message, const QUuid &id)
{
    // The payload carries bundleId as well, so the error names its app without relying on the id.
    return make(MessageType::appError, AppErrorPayload{bundleId, code, message}, id);
}

WireMessage<PingPayload> ping(const QDateTime &ts, const QUuid &id)
{
    return make(MessageType::ping, PingPayload{ts}, id);
}

WireMessage<PongPayload> pong(const QDateTime &ts, std::optional<double> rtt,
                              const std::optional<QStringList> &runningBundleIds, const QUuid &id)
{
    return make(MessageType::pong, PongPayload{ts, rtt, runningBundleIds}, id);
}

WireMessage<ActionRunPayload> actionRun(const QString &actionId, const QUuid &id)
{
    return make(MessageType::actionRun, ActionRunPayload{actionId}, id);
}

WireMessage<ActionOKPayload> actionOK(const QString &actionId, const QUuid &id)
{
    return make(MessageType::actionOK, ActionOKPayload{actionId}, id);
}

WireMessage<ActionErrorPayload> actionError(const QString &actionId, ActionErrorCode code,
                                            const std::optional<QString> &message, const QUuid &id)
{
    return make(MessageType::actionError, ActionErrorPayload{actionId, code, message}, id);
}

WireMessage<ShortcutRunPayload> shortcutRun(const QString &shortcutIdentifier, const std::optional<QString> &label,
                                            const QUuid &id)
{
    return make(MessageType::shortcutRun, ShortcutRunPayload{shortcutIdentifier, label}, id);
}

WireMessage<ShortcutOKPayload> shortcutOK(const QString &shortcutIdentifier, const QUuid &id)
{
    return make(MessageType::shortcutOK, ShortcutOKPayload{shortcutIdentifier}, id);
}

WireMessage<ShortcutErrorPayload> shortcutError(const QString &shortcutIdentifier, ShortcutErrorCode code,
                                                const std::optional<QString> &message, const QUuid &id)
{
    return make(MessageType::shortcutError, ShortcutErrorPayload{shortcutIdentifier, code, message}, id);
}

} // namespace keyloom::MessageFactory
