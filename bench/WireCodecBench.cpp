// Encode and decode cost of the messages the agent handles most: ping/pong per heartbeat,
// and a full two-deck snapshot on every sync.
#include "protocol/BuiltinAction.h"
#include "protocol/DeckTile.h"
#include "protocol/MessageFactory.h"
#include "protocol/WireCodec.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QUuid>

using namespace keyloom;

namespace {

// A fixed id keeps the ping, pong and snapshot envelopes the same from run to run. It is set
// before any benchmark body runs, as is the time below, which is a whole second because
// IsoDate::format writes no fraction.
const QUuid kId = QUuid::fromString(QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"));
const QDateTime kTs = QDateTime::fromSecsSinceEpoch(1'717'243'200, Qt::UTC);

// Fills slots 1 to 24 by slot % 4: remainder 0 gives 6 action tiles, 1 gives 6 shortcut tiles, 2
// and 3 give 12 app tiles. The 18 shortcut and app tiles each add an icon revision, so the deck
// exercises the lists and the map of the payload together.
DeckSnapshotPayload makeDeck(const QString &deckId, const QString &name)
{
    DeckSnapshotPayload deck{deckId, name, {}, {}, {}};
    const BuiltinAction actions[] = {BuiltinAction::volumeDown, BuiltinAction::volumeUp, BuiltinAction::volumeMute};
    for (qint64 slot = 1; slot <= 24; ++slot) {
        switch (slot % 4) {
        case 0:
            // The index cycles through the three actions: slot 4 gives 1 (volumeUp), slot 8 gives
            // 2 (volumeMute), slot 12 gives 0 (volumeDown).
            deck.tiles.append(DeckTile::actionTile(slot, actions[slot % 3]));
            break;
        case 1: {
            // The identifier is random, so the bytes differ between calls, but its text is 36
            // characters each time and the encoded size does not depend on the draw.
            const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            deck.tiles.append(DeckTile::shortcutTile(slot, QStringLiteral("Shortcut %1").arg(slot), identifier,
                                                     DeckTile::defaultShortcutSymbol));
            deck.iconRevisions.insert(identifier, QStringLiteral("0123456789abcdef"));
            break;
        }
        default: {
            const QString bundleId = QStringLiteral("com.example.app%1").arg(slot);
            deck.tiles.append(DeckTile::appTile(slot, QStringLiteral("App %1").arg(slot), bundleId,
                                                QStringLiteral("app%1").arg(slot),
                                                QStringList{bundleId + QStringLiteral(".flatpak")}));
            deck.iconRevisions.insert(bundleId, QStringLiteral("fedcba9876543210"));
            // Of the app slots, 3, 6, 15 and 18 divide by three, so four apps count as running.
            if (slot % 3 == 0)
                deck.runningBundleIds.append(bundleId);
        }
        }
    }
    return deck;
}

WireMessage<PingPayload> pingMessage()
{
    return MessageFactory::ping(kTs, kId);
}

WireMessage<PongPayload> pongMessage()
{
    return MessageFactory::pong(kTs, 0.042, QStringList{QStringLiteral("com.obsproject.obs-studio"),
                                                        QStringLiteral("com.spotify.Client")},
                                kId);
}

WireMessage<DecksSnapshotPayload> snapshotMessage()
{
    return MessageFactory::decksSnapshot(
        {makeDeck(QStringLiteral("streaming"), QStringLiteral("Streaming")),
         makeDeck(QStringLiteral("gaming"), QStringLiteral("Gaming"))},
        kId);
}

// The message is built by the caller before the loop starts the clock, so its construction is not
// measured. Freeing the bytes at the end of each pass is.
template <typename Payload>
void encodeBench(benchmark::State &state, const WireMessage<Payload> &message)
{
    for (auto _ : state) {
        QByteArray bytes = WireCodec::encode(message);
        // Without this the result would be unused and the optimizer could drop the work being
        // measured.
        benchmark::DoNotOptimize(bytes);
    }
    // One more encode, after the timed loop, supplies the size for the throughput figure.
    state.SetBytesProcessed(state.iterations() * WireCodec::encode(message).size());
}

template <typename Payload>
void decodeBench(benchmark::State &state, const WireMessage<Payload> &message)
{
    const QByteArray bytes = WireCodec::encode(message);
    for (auto _ : state) {
        // Payload must be named here, as it cannot be deduced from a byte array.
        auto decoded = WireCodec::decode<Payload>(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_EncodePing(benchmark::State &state) { encodeBench(state, pingMessage()); }
void BM_DecodePing(benchmark::State &state) { decodeBench(state, pingMessage()); }
void BM_EncodePong(benchmark::State &state) { encodeBench(state, pongMessage()); }
void BM_DecodePong(benchmark::State &state) { decodeBench(state, pongMessage()); }
void BM_EncodeDecksSnapshot(benchmark::State &state) { encodeBench(state, snapshotMessage()); }
void BM_DecodeDecksSnapshot(benchmark::State &state) { decodeBench(state, snapshotMessage()); }

} // namespace

BENCHMARK(BM_EncodePing);
BENCHMARK(BM_DecodePing);
BENCHMARK(BM_EncodePong);
BENCHMARK(BM_DecodePong);
BENCHMARK(BM_EncodeDecksSnapshot);
BENCHMARK(BM_DecodeDecksSnapshot);

BENCHMARK_MAIN();
