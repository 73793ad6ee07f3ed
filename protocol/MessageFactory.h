/*
 * Declares the functions that turn plain arguments into complete wire messages, with the payload
 * type fixed in each return type. The caller supplies the id in every call, so whether a reply
 * repeats the id of its request is decided where the builder is called. The message type is set
 * inside the builder and can't be passed in.
 */
#pragma once

#include "protocol/DeckTile.h"
#include "protocol/Payloads.h"
#include "protocol/WireMessage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace keyloom {

// Ready envelopes, one builder per message type: the payload's fields in order, then the id.
// Nothing is checked or changed.
namespace MessageFactory {

// deviceId and id are both QUuid: the first goes into the payload, the last labels the envelope,
// and a swapped call would compile.
WireMessage<PairRequestPayload> pairRequest(PairingMethod method, const QString &secret, const QString &deviceName,
                                            const QUuid &deviceId, const QUuid &id);
WireMessage<PairOKPayload> pairOK(const QString &token, const QUuid &id);
// A reason is required, while message may be std::nullopt when there is no text to go with it.
WireMessage<PairFailPayload> pairFail(PairingFailureReason reason, const std::optional<QString> &message,
                                      const QUuid &id);
WireMessage<EmptyPayload> deckSync(const QUuid &id);
WireMessage<DeckSnapshotPayload> deckSnapshot(const QString &deckId, const QString &name, const QList<DeckTile> &tiles,
                                              const QStringList &runningBundleIds,
                                              const QMap<QString, QString> &iconRevisions, const QUuid &id);
WireMessage<DecksSnapshotPayload> decksSnapshot(const QList<DeckSnapshotPayload> &decks, const QUuid &id);
WireMessage<AppIconRequestPayload> appIconRequest(const QStringList &bundleIds, const QUuid &id);
// The builder does no encoding, so image bytes must be turned into Base64 text before the call.
WireMessage<AppIconPayload> appIcon(const QString &bundleId, const QString &revision, const QString &pngBase64,
                                    const QUuid &id);
WireMessage<AppActionPayload> appLaunch(const QString &bundleId, const QUuid &id);
WireMessage<AppActionPayload> appFocus(const QString &bundleId, const QUuid &id);
WireMessage<AppOKPayload> appOK(const QString &bundleId, const QUuid &id);
WireMessage<AppErrorPayload> appError(const QString &bundleId, AppErrorCode code,
                                      const std::optional<QString> &message, const QUuid &id);
// ts comes from the caller; the builder reads no clock, so its result depends on the arguments
// alone.
WireMessage<PingPayload> ping(const QDateTime &ts, const QUuid &id);
// Pass std::nullopt when rtt or the list of running apps is not known; 0 and an empty list are
// values of their own.
WireMessage<PongPayload> pong(const QDateTime &ts, std::optional<double> rtt,
                              const std::optional<QStringList> &runningBundleIds, const QUuid &id);
WireMessage<ActionRunPayload> actionRun(const QString &actionId, const QUuid &id);
WireMessage<ActionOKPayload> actionOK(const QString &actionId, const QUuid &id);
WireMessage<ActionErrorPayload> actionError(const QString &actionId, ActionErrorCode code,
                                            const std::optional<QString> &message, const QUuid &id);
WireMessage<ShortcutRunPayload> shortcutRun(const QString &shortcutIdentifier, const std::optional<QString> &label,
                                            const QUuid &id);
WireMessage<ShortcutOKPayload> shortcutOK(const QString &shortcutIdentifier, const QUuid &id);
WireMessage<ShortcutErrorPayload> shortcutError(const QString &shortcutIdentifier, ShortcutErrorCode code,
                                                const std::optional<QString> &message, const QUuid &id);

} // namespace MessageFactory
} // namespace keyloom
