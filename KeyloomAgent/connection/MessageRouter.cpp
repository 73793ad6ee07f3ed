/*
 * Parses one frame, checks the sender's token, awaits the handler for that kind of message and
 * passes the encoded reply to the caller's sink. Pair requests are answered before the token check
 * and unknown messages are dropped. An unauthorized sender gets an error reply, except for pings
 * and icon requests, which stay unanswered. Direct replies carry the request's id; icons and
 * pushed snapshots get new ones. Deck sync replies and pushes build their decks through the same
 * snapshotDecks().
 */
#include "KeyloomAgent/connection/MessageRouter.h"

#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/pairing/PairingService.h"

#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/ShortcutsCatalog.h"

#include "protocol/MessageFactory.h"
#include "protocol/StrictUtf8.h"
#include "protocol/WireCodec.h"
#include "protocol/WireMessageParser.h"

#include <QPointer>
#include <QSet>

#include <utility>

namespace keyloom {

namespace {

// The response holds a variant of message types; visiting it picks the encoder for the type
// actually held, so success and error replies share this one path.
template <typename Response>
QString encodeHeld(const Response &response)
{
    return std::visit([](const auto &message) { return WireCodec::encodeString(message); }, response.message);
}

} // namespace

// An empty clock falls back to the current UTC time; passing one lets the caller fix the time that
// pings are measured against.
MessageRouter::MessageRouter(PairingService &pairingService, AppMessageHandler appMessageHandler,
                             ActionMessageHandler actionMessageHandler, ShortcutWireHandler shortcutWireHandler,
                             DeckStore &deckStore, WorkspaceClient workspace, AppIconProvider &iconProvider,
                             ShortcutIconProvider &shortcutIconProvider, Clock clock, QObject *parent)
    : QObject(parent)
    , m_pairingService(pairingService)
    , m_appMessageHandler(std::move(appMessageHandler))
    , m_actionMessageHandler(std::move(actionMessageHandler))
    , m_shortcutWireHandler(std::move(shortcutWireHandler))
    , m_deckStore(deckStore)
    , m_workspace(std::move(workspace))
    , m_iconProvider(iconProvider)
    , m_shortcutIconProvider(shortcutIconProvider)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

MessageRouter::~MessageRouter() = default;

// A missing or empty token is refused here, before the pairing service is asked.
bool MessageRouter::hasValidToken(const std::optional<QString> &token) const
{
    // Asked afresh for every message: pairing or unpairing counts from the next one on.
    if (!token || token->isEmpty())
        return false;
    return m_pairingService.pairedDevice(*token).has_value();
}

// The awaitable form of the same check. The token is taken by value so that the coroutine owns its
// copy.
QCoro::Task<bool> MessageRouter::isPairedToken(QString token)
{
    co_return hasValidToken(token);
}

// Frame, token and sink are taken by value because they must survive the suspensions below. The
// sink may be called not at all, once, or once per icon.
QCoro::Task<void> MessageRouter::routeMessage(QByteArray frame, std::optional<QString> token, ReplySink send)
{
    namespace Parsed = WireMessageParser;
    QPointer<MessageRouter> self(this);
    const Parsed::ParsedMessage parsed = Parsed::parse(frame);

    // Handled ahead of the token check, since a phone that is still pairing need not have a valid
    // token.
    if (const auto *pair = std::get_if<Parsed::PairRequest>(&parsed)) {
        const PairingResponse response =
            co_await m_pairingService.handlePairRequest(pair->message.payload, pair->message.id);
        co_return send(encodeHeld(response));
    }

    if (std::holds_alternative<Parsed::Unknown>(parsed))
        co_return;

    // Decided once per message: a token that is revoked while a handler is awaited does not hold
    // back that handler's reply.
    const bool authorized = hasValidToken(token);

    if (const auto *sync = std::get_if<Parsed::DeckSync>(&parsed)) {
        // A deck sync names no app, so the error's bundle id is left empty.
        if (!authorized)
            co_return send(unauthorizedAppError(sync->message.id, QString()));
        const QList<DeckSnapshotPayload> decks = co_await snapshotDecks();
        co_return send(WireCodec::encodeString(MessageFactory::decksSnapshot(decks, sync->message.id)));
    }

    if (const auto *ping = std::get_if<Parsed::Ping>(&parsed)) {
        if (!authorized)
            co_return;
        const QDateTime ts = ping->message.payload.ts;
        // The phone's clock against ours: may be negative or carry any offset.
        const double rtt = double(ts.msecsTo(m_clock())) / 1000.0;
        // The time difference was taken before this await, so looking up the running apps does not
        // add to it. A ping stamped 12:00:00.000 and read at 12:00:00.250 gives 0.25; one stamped
        // a second ahead of our clock gives about -1.
        const QStringList running = co_await m_deckStore.runningBundleIds(m_workspace, m_runningBundleIds);
        co_return send(WireCodec::encodeString(MessageFactory::pong(ts, rtt, running, ping->message.id)));
    }

    if (const auto *launch = std::get_if<Parsed::AppLaunch>(&parsed)) {
        // The reference points into parsed, which lives in the coroutine's frame, so the id is
        // still valid after the await.
        const WireMessage<AppActionPayload> &request = launch->message;
        if (!authorized)
            co_return send(unauthorizedAppError(request.id, request.payload.bundleId));
        const AppLauncherOutcome outcome = co_await m_appMessageHandler.launcher().launch(request.payload.bundleId);
        co_return send(encodeAppResponse(AppMessageResponse::from(outcome, request.id)));
    }

    if (const auto *focus = std::get_if<Parsed::AppFocus>(&parsed)) {
        const WireMessage<AppActionPayload> &request = focus->message;
        if (!authorized)
            co_return send(unauthorizedAppError(request.id, request.payload.bundleId));
        const AppLauncherOutcome outcome = co_await m_appMessageHandler.launcher().focus(request.payload.bundleId);
        co_return send(encodeAppResponse(AppMessageResponse::from(outcome, request.id)));
    }

    if (const auto *action = std::get_if<Parsed::ActionRun>(&parsed)) {
        const WireMessage<ActionRunPayload> &request = action->message;
        if (!authorized) {
            co_return send(encodeActionResponse({MessageFactory::actionError(
                request.payload.actionId, ActionErrorCode::unauthorized, unauthorizedMessage, request.id)}));
        }
        // On the runner's worker thread: the main thread never waits on the audio server.
        const SystemActionResult result = co_await m_actionMessageHandler.runner().run(request.payload.actionId);
        co_return send(encodeActionResponse(ActionMessageResponse::from(result, request.id)));
    }

    if (const auto *shortcut = std::get_if<Parsed::ShortcutRun>(&parsed)) {
        const WireMessage<ShortcutRunPayload> &request = shortcut->message;
        if (!authorized) {
            co_return send(encodeShortcutResponse({MessageFactory::shortcutError(
                request.payload.shortcutIdentifier, ShortcutErrorCode::unauthorized, unauthorizedMessage,
                request.id)}));
        }
        // The handler reads the raw frame itself.
        const std::optional<QByteArray> reply = co_await m_shortcutWireHandler.handle(frame);
        if (!reply)
            co_return;
        // The router may have been destroyed during the await; the reply can still go out, because
        // the sink belongs to this coroutine and not to the router.
        if (self)
            noteShortcutReply(*reply);
        // The sink takes text, so a reply that does not convert from UTF-8 is not sent.
        if (const std::optional<QString> text = strictUtf8(*reply))
            send(*text);
        co_return;
    }

    if (const auto *icons = std::get_if<Parsed::AppIconRequest>(&parsed)) {
        if (!authorized)
            co_return;
        // Awaited rather than started and left, so routing ends only when the last icon has been
        // sent.
        co_await iconMessages(icons->message.payload.bundleIds, std::move(send));
        co_return;
    }

    // A parsed kind without a branch above gets no reply.
    co_return;
}

// The handler returns only encoded bytes, so the reply is decoded again to see whether the
// shortcut was cancelled or timed out. Those two codes set the hint; other errors leave it unset.
void MessageRouter::noteShortcutReply(const QByteArray &reply)
{
    if (m_shortcutCoachMessage)
        return; // the first hint stays until the user dismisses it
    try {
        const WireMessage<ShortcutErrorPayload> error = WireCodec::decode<ShortcutErrorPayload>(reply);
        const bool blocked =
            error.payload.code == ShortcutErrorCode::cancelled || error.payload.code == ShortcutErrorCode::timedOut;
        // A payload that decodes is not enough: the message type must be the shortcut error's as
        // well.
        if (error.type == rawValue(MessageType::shortcutError) && blocked)
            m_shortcutCoachMessage = shortcutCoachText;
    } catch (const std::exception &) {
        // "shortcut.ok", or nothing readable: no hint.
    }
}

// Drops repeats, keeps the order of first appearance and caps the result. The cap counts distinct
// ids, so repeats do not use it up: with a cap of 3, the list a, b, a, c, d would give a, b, c.
QStringList MessageRouter::iconRequestIds(const QStringList &bundleIds)
{
    QStringList ids;
    QSet<QString> seen;
    for (const QString &identifier : bundleIds) {
        if (ids.size() == maxIconIdsPerRequest)
            break;
        if (!seen.contains(identifier)) {
            seen.insert(identifier);
            ids.append(identifier);
        }
    }
    return ids;
}

// Makes the icons one after another, in request order, and sends a separate message for each one
// found.
QCoro::Task<void> MessageRouter::iconMessages(QStringList bundleIds, ReplySink send)
{
    // Taken before the first suspension; the providers outlive the router.
    AppIconProvider *apps = &m_iconProvider;
    ShortcutIconProvider *shortcuts = &m_shortcutIconProvider;
    const WorkspaceClient workspace = m_workspace;

    const QStringList ids = iconRequestIds(bundleIds);
    for (const QString &identifier : ids) {
        // Also serves as the found flag: it stays empty when the provider has no icon, and that id
        // is then skipped without a message to the phone.
        std::optional<QString> revision;
        QByteArray png;
        // Anything that is not a shortcut identifier is looked up as an app.
        if (ShortcutsCatalog::isShortcutIdentifier(identifier)) {
            if (const std::optional<ShortcutIconProvider::CacheEntry> icon = co_await shortcuts->icon(identifier)) {
                revision = icon->revision;
                png = icon->pngData;
            }
        } else if (const std::optional<AppIconProvider::Icon> icon = co_await apps->icon(identifier, workspace)) {
            revision = icon->revision;
            png = icon->pngData;
        }
        if (!revision)
            continue;
        // Sent as it is made: only one icon is held at a time, and the phone sees the first one early.
        send(WireCodec::encodeString(MessageFactory::appIcon(
            identifier, *revision, QString::fromLatin1(png.toBase64(QByteArray::Base64Encoding)), QUuid::createUuid())));
    }
}

// The router's members are used only to start the task; nothing after the await touches them.
QCoro::Task<QList<DeckSnapshotPayload>> MessageRouter::snapshotDecks()
{
    QCoro::Task<QList<DeckSnapshotPayload>> snapshot =
        m_deckStore.decksSnapshot(m_workspace, m_iconProvider, m_shortcutIconProvider);
    co_return co_await std::move(snapshot);
}

// Makes the text of a push that no request asked for, hence the new id. None means that there is
// nothing to send.
QCoro::Task<std::optional<QString>> MessageRouter::decksSnapshotPushText()
{
    const QList<DeckSnapshotPayload> decks = co_await snapshotDecks();
    // Covers building and encoding the message only; an exception from snapshotDecks() passes on
    // to the caller.
    try {
        co_return WireCodec::encodeString(MessageFactory::decksSnapshot(decks, QUuid::createUuid()));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Shared by deck sync, launch and focus; the request's id lets the phone match the refusal to what
// it asked.
QString MessageRouter::unauthorizedAppError(const QUuid &id, const QString &bundleId)
{
    return WireCodec::encodeString(MessageFactory::appError(bundleId, AppErrorCode::unauthorized, unauthorizedMessage, id));
}

QString MessageRouter::encodeAppResponse(const AppMessageResponse &response)
{
    return encodeHeld(response);
}

QString MessageRouter::encodeActionResponse(const ActionMessageResponse &response)
{
    return encodeHeld(response);
}

QString MessageRouter::encodeShortcutResponse(const ShortcutMessageResponse &response)
{
    return encodeHeld(response);
}

} // namespace keyloom
