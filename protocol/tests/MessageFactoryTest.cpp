/*
 * Checks the message builders and the type strings they write, by comparing encoded messages byte
 * for byte with expected JSON. Each table row pairs a message type with a builder call wrapped for
 * later encoding and with the payload text it should produce. The expected envelope is put
 * together from that payload, a shared id and the raw string of the type. A separate test fixes
 * those raw strings as literals, since the envelope check takes them from the same function on the
 * expected side.
 */
#include "protocol/MessageFactory.h"
#include "protocol/WireCodec.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>
#include <string>
#include <vector>

using namespace keyloom;

namespace {

// A QUuid stores the value and not its spelling, so the upper-case letters in the expected text
// have to be produced by the encoder.
const QUuid kId = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
const QUuid kDeviceId = QUuid::fromString(QStringLiteral("F0E1D2C3-B4A5-4968-8776-655443322110"));
// This is 2024-06-01T12:00:00Z, the text expected in the ping and pong payloads.
const QDateTime kTs = QDateTime::fromSecsSinceEpoch(1'717'243'200, Qt::UTC);

// Messages with different payloads have different types, so each row stores a function returning
// bytes, which lets them all share one vector.
struct Row {
    MessageType type;
    std::function<QByteArray()> encoded; // builder output on the wire
    const char *payload;
};

// The message is captured by value because the builder's temporary is gone by the time the loop
// calls the function. Encoding thus happens inside the loop, where the trace names the message
// type.
template <typename Payload>
std::function<QByteArray()> wire(WireMessage<Payload> message)
{
    return [message] { return WireCodec::encode(message); };
}

// Keys are expected in sorted order without spaces, both here and in the payload text, because the
// comparison is on bytes and not on parsed JSON.
QByteArray envelopeText(MessageType type, const char *payload)
{
    return QByteArray(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":)") + payload + R"(,"type":")" +
           rawValue(type).toUtf8() + R"("})";
}

} // namespace

// Each builder writes its own type string and puts every argument in its own field; distinct
// values per field catch swapped arguments of the same type.
TEST(MessageFactoryTest, EveryBuilderMakesItsEnvelope)
{
    using namespace MessageFactory;
    const DeckTile tile = DeckTile::appTile(1, QStringLiteral("L"), QStringLiteral("b"));
    // All three collections are empty here, to show that they are written as [] and {} rather than
    // left out.
    const DeckSnapshotPayload deck{QStringLiteral("d"), QStringLiteral("D"), {}, {}, {}};
    // Where a builder is given std::nullopt, as for the message in the app and shortcut errors,
    // the key is missing from the payload; no null is written.
    const std::vector<Row> rows = {
        {MessageType::pairRequest,
         wire(pairRequest(PairingMethod::qr, QStringLiteral("sec"), QStringLiteral("dev"), kDeviceId, kId)),
         R"({"deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110","deviceName":"dev","method":"qr","secret":"sec"})"},
        {MessageType::pairOK, wire(pairOK(QStringLiteral("tok"), kId)), R"({"token":"tok"})"},
        {MessageType::pairFail, wire(pairFail(PairingFailureReason::lockout, QStringLiteral("m"), kId)),
         R"({"message":"m","reason":"lockout"})"},
        {MessageType::deckSync, wire(deckSync(kId)), "{}"},
        {MessageType::deckSnapshot,
         wire(deckSnapshot(QStringLiteral("d"), QStringLiteral("D"), {tile}, {QStringLiteral("r")},
                           {{QStringLiteral("k"), QStringLiteral("v")}}, kId)),
         R"({"deckId":"d","iconRevisions":{"k":"v"},"name":"D","runningBundleIds":["r"],)"
         R"("tiles":[{"bundleId":"b","id":"b","kind":"app","label":"L","slot":1}]})"},
        {MessageType::decksSnapshot, wire(decksSnapshot({deck}, kId)),
         R"({"decks":[{"deckId":"d","iconRevisions":{},"name":"D","runningBundleIds":[],"tiles":[]}]})"},
        {MessageType::appIconRequest, wire(appIconRequest({QStringLiteral("x"), QStringLiteral("y")}, kId)),
         R"({"bundleIds":["x","y"]})"},
        {MessageType::appIcon, wire(appIcon(QStringLiteral("b"), QStringLiteral("rev"), QStringLiteral("png"), kId)),
         R"({"bundleId":"b","pngBase64":"png","revision":"rev"})"},
        {MessageType::appLaunch, wire(appLaunch(QStringLiteral("b"), kId)), R"({"bundleId":"b"})"},
        {MessageType::appFocus, wire(appFocus(QStringLiteral("b"), kId)), R"({"bundleId":"b"})"},
        {MessageType::appOK, wire(appOK(QStringLiteral("b"), kId)), R"({"bundleId":"b"})"},
        {MessageType::appError, wire(appError(QStringLiteral("b"), AppErrorCode::focusFailed, std::nullopt, kId)),
         R"({"bundleId":"b","code":"focus_failed"})"},
        {MessageType::ping, wire(ping(kTs, kId)), R"({"ts":"2024-06-01T12:00:00Z"})"},
        {MessageType::pong, wire(pong(kTs, 0.25, QStringList{QStringLiteral("r")}, kId)),
         R"({"rtt":0.25,"runningBundleIds":["r"],"ts":"2024-06-01T12:00:00Z"})"},
        {MessageType::actionRun, wire(actionRun(QStringLiteral("a"), kId)), R"({"actionId":"a"})"},
        {MessageType::actionOK, wire(actionOK(QStringLiteral("a"), kId)), R"({"actionId":"a"})"},
        {MessageType::actionError, wire(actionError(QStringLiteral("a"), ActionErrorCode::failed, QStringLiteral("m"), kId)),
         R"({"actionId":"a","code":"failed","message":"m"})"},
        {MessageType::shortcutRun, wire(shortcutRun(QStringLiteral("s"), QStringLiteral("lab"), kId)),
         R"({"label":"lab","shortcutIdentifier":"s"})"},
        {MessageType::shortcutOK, wire(shortcutOK(QStringLiteral("s"), kId)), R"({"shortcutIdentifier":"s"})"},
        {MessageType::shortcutError,
         wire(shortcutError(QStringLiteral("s"), ShortcutErrorCode::cancelled, std::nullopt, kId)),
         R"({"code":"cancelled","shortcutIdentifier":"s"})"},
    };
    // Ties the table to the enum: adding a message type fails here until a row for its builder is
    // added.
    ASSERT_EQ(rows.size(), allCases<MessageType>().size());
    for (const Row &row : rows) {
        SCOPED_TRACE(rawValue(row.type).toStdString());
        EXPECT_EQ(row.encoded(), envelopeText(row.type, row.payload));
    }
}

TEST(MessageTypeTest, RawStringsInDeclarationOrder)
{
    // The order matters as well as the spelling, because the loop pairs each string with the case
    // at the same index.
    const std::vector<std::string> expected = {
        "pair.request", "pair.ok",    "pair.fail",   "deck.sync",        "deck.snapshot", "decks.snapshot",
        "app.launch",   "app.focus",  "app.ok",      "app.error",        "ping",          "pong",
        "app.icon.request", "app.icon", "action.run", "action.ok",       "action.error",  "shortcut.run",
        "shortcut.ok",  "shortcut.error",
    };
    const auto cases = allCases<MessageType>();
    // Both containers are indexed together below, so a difference in length must stop the test
    // first.
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(rawValue(cases[i]).toStdString(), expected[i]);
        EXPECT_EQ(enumFromRaw<MessageType>(QString::fromStdString(expected[i])), cases[i]);
    }
    // Lookup needs the exact raw string; other letter case, stray spaces, the enumerator's own
    // name and the empty string all give no value.
    for (const char *raw : {"App.Icon.Request", "app.icon.request ", " app.icon.request", "appIconRequest", ""}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(enumFromRaw<MessageType>(QString::fromLatin1(raw)).has_value());
    }
}
