/*
 * Pins the JSON wire format by comparing encoder output with literal text and by feeding the
 * decoder both good and broken frames. The helpers at the top build a typed message and its
 * expected envelope from the same id, so a golden row holds both sides of one comparison. The
 * tests then cover encoding and decoding back, envelope strictness, tolerance of unknown keys,
 * escapes, numbers without a JSON form, the separate pong writer and the UTF-8 check. Tests share
 * only constants and builder functions, so they can run in any order.
 */
#include "protocol/BuiltinAction.h"
#include "protocol/DeckTile.h"
#include "protocol/Payloads.h"
#include "protocol/WireCodec.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace keyloom;

namespace {

// The same UUID is spelled out in envelopeText and in many raw frames below, so a new value here
// has to be copied there too. Its hex letters are what make the upper and lower case checks
// meaningful.
const QUuid kId = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
const QUuid kDeviceId = QUuid::fromString(QStringLiteral("F0E1D2C3-B4A5-4968-8776-655443322110"));
const QDateTime kTs = QDateTime::fromSecsSinceEpoch(1'717'243'200, Qt::UTC); // 2024-06-01T12:00:00Z

// Object keys stand in ascending order (id, payload, type), which is the order the encoder must
// produce. The payload is pasted in as raw text without being parsed, so callers can also pass
// null, an array or broken UTF-8 to build a bad frame.
QByteArray envelopeText(const char *type, const char *payload)
{
    return QByteArray(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":)") + payload +
           R"(,"type":")" + type + R"("})";
}

// The type text is read as Latin-1, which suits the ASCII names passed here; a name with UTF-8
// bytes would turn into different characters.
template <typename Payload>
WireMessage<Payload> message(const char *type, Payload payload)
{
    return WireMessage<Payload>{QString::fromLatin1(type), kId, std::move(payload)};
}

// One message and the exact bytes it has on the wire, whatever its payload type.
struct GoldenRow {
    std::string name;
    QByteArray golden;
    // The three functions hide the payload type, so rows with different payloads fit in one vector
    // and one loop can run them.
    std::function<QByteArray()> encode;
    std::function<QString()> encodeString;
    std::function<bool(const QByteArray &)> decodesBack;
};

// Builds the message once and lets the lambdas capture it by value, because they run after this
// function has returned. Decoding uses the payload type given here and not the type text, which is
// why the "x.unknown" row can still be read as an AppOKPayload.
template <typename Payload>
GoldenRow golden(std::string name, const char *type, Payload payload, const char *payloadText)
{
    const WireMessage<Payload> msg = message(type, std::move(payload));
    return GoldenRow{std::move(name), envelopeText(type, payloadText), [msg] { return WireCodec::encode(msg); },
                     [msg] { return WireCodec::encodeString(msg); },
                     [msg](const QByteArray &bytes) { return WireCodec::decode<Payload>(bytes) == msg; }};
}

// Must stay in step with kStreamingDeckText, which is this deck as JSON. The bundle id appears in
// three places: the tile, the running list and the key of the icon revision map.
DeckSnapshotPayload streamingDeck()
{
    return DeckSnapshotPayload{
        QStringLiteral("streaming"),
        QStringLiteral("Streaming"),
        {DeckTile::appTile(1, QStringLiteral("OBS"), QStringLiteral("com.obsproject.obs-studio"),
                           QStringLiteral("obs"))},
        {QStringLiteral("com.obsproject.obs-studio")},
        {{QStringLiteral("com.obsproject.obs-studio"), QStringLiteral("0123456789abcdef")}},
    };
}

// Keys are sorted at both levels, so "name" comes after "iconRevisions" although the struct takes
// it second, and "iconName" comes before "id" because c sorts before d. An app tile repeats its
// bundle id as its "id".
constexpr const char *kStreamingDeckText =
    R"({"deckId":"streaming","iconRevisions":{"com.obsproject.obs-studio":"0123456789abcdef"},"name":"Streaming",)"
    R"("runningBundleIds":["com.obsproject.obs-studio"],"tiles":[{"bundleId":"com.obsproject.obs-studio",)"
    R"("iconName":"obs","id":"com.obsproject.obs-studio","kind":"app","label":"OBS","slot":1}]})";

// The table of message shapes with their exact bytes. To cover a new payload, add a row here; the
// test loop picks it up without changes.
std::vector<GoldenRow> goldenRows()
{
    // Covers the two tile kinds that streamingDeck lacks, along with an empty running list and an
    // empty revision map, which are written as [] and {} and not left out.
    const DeckSnapshotPayload mixedDeck{
        QStringLiteral("gaming"),
        QStringLiteral("Gaming"),
        {DeckTile::actionTile(1, BuiltinAction::volumeDown),
         DeckTile::shortcutTile(2, QStringLiteral("Clip"), QStringLiteral("9B2F6C1E-0D4A-4E8B-A1C3-5F7E9D2B4A6C"),
                                DeckTile::defaultShortcutSymbol)},
        {},
        {},
    };
    // Action and shortcut tiles still write "bundleId" as an empty string. The label line is an
    // ordinary literal because raw strings do not process \x escapes; its bytes E2 88 92 are the
    // minus sign U+2212, which goes out as plain UTF-8.
    const QByteArray decksText = QByteArray(R"({"decks":[)") + kStreamingDeckText +
                                 R"(,{"deckId":"gaming","iconRevisions":{},"name":"Gaming","runningBundleIds":[],)"
                                 R"("tiles":[{"actionId":"system.volume.down","bundleId":"",)"
                                 R"("iconSymbol":"speaker.wave.1.fill","id":"system.volume.down","kind":"action",)"
                                 "\"label\":\"Vol \xE2\x88\x92\",\"slot\":1},"
                                 R"({"bundleId":"","iconSymbol":"arrow.triangle.turn.up.right.diamond.fill",)"
                                 R"("id":"9B2F6C1E-0D4A-4E8B-A1C3-5F7E9D2B4A6C","kind":"shortcut","label":"Clip",)"
                                 R"("shortcutIdentifier":"9B2F6C1E-0D4A-4E8B-A1C3-5F7E9D2B4A6C","slot":2}]}]})";

    // An unset optional drops its key, while a set but empty one keeps it: PongPayload{kTs, {},
    // {}} gives only "ts", but with QStringList{} it also gives "runningBundleIds":[]. Lists keep
    // their given order ("b" before "a") even though object keys are sorted. In the escapes row
    // the quote, backslash, line feed, tab and byte 01 are escaped, whereas the solidus, é and the
    // emoji are written as they are.
    return {
        golden("pair.request", "pair.request",
               PairRequestPayload{PairingMethod::pin, QStringLiteral("123456"), QStringLiteral("Ana’s phone"),
                                  kDeviceId},
               "{\"deviceId\":\"F0E1D2C3-B4A5-4968-8776-655443322110\",\"deviceName\":\"Ana\xE2\x80\x99s phone\","
               "\"method\":\"pin\",\"secret\":\"123456\"}"),
        golden("pair.ok", "pair.ok", PairOKPayload{QStringLiteral("tok-_42")}, R"({"token":"tok-_42"})"),
        golden("pair.fail with message", "pair.fail",
               PairFailPayload{PairingFailureReason::invalidPIN, QStringLiteral("Wrong PIN")},
               R"({"message":"Wrong PIN","reason":"invalid_pin"})"),
        golden("pair.fail without message", "pair.fail", PairFailPayload{PairingFailureReason::alreadyPaired, {}},
               R"({"reason":"already_paired"})"),
        golden("deck.sync", "deck.sync", EmptyPayload{}, "{}"),
        golden("deck.snapshot", "deck.snapshot", streamingDeck(), kStreamingDeckText),
        golden("deck.snapshot empty", "deck.snapshot",
               DeckSnapshotPayload{QStringLiteral("d"), QStringLiteral("D"), {}, {}, {}},
               R"({"deckId":"d","iconRevisions":{},"name":"D","runningBundleIds":[],"tiles":[]})"),
        golden("decks.snapshot", "decks.snapshot", DecksSnapshotPayload{{streamingDeck(), mixedDeck}},
               decksText.constData()),
        golden("decks.snapshot empty", "decks.snapshot", DecksSnapshotPayload{}, R"({"decks":[]})"),
        golden("app.launch", "app.launch", AppActionPayload{QStringLiteral("org.gnome.Calculator")},
               R"({"bundleId":"org.gnome.Calculator"})"),
        golden("app.focus", "app.focus", AppActionPayload{QStringLiteral("org.gnome.Calculator")},
               R"({"bundleId":"org.gnome.Calculator"})"),
        golden("app.ok", "app.ok", AppOKPayload{QStringLiteral("org.gnome.Calculator")},
               R"({"bundleId":"org.gnome.Calculator"})"),
        golden("app.error with message", "app.error",
               AppErrorPayload{QStringLiteral("a.b"), AppErrorCode::launchFailed, QStringLiteral("No luck")},
               R"({"bundleId":"a.b","code":"launch_failed","message":"No luck"})"),
        golden("app.error without message", "app.error", AppErrorPayload{QStringLiteral("a.b"), AppErrorCode::notFound, {}},
               R"({"bundleId":"a.b","code":"not_found"})"),
        golden("ping", "ping", PingPayload{kTs}, R"({"ts":"2024-06-01T12:00:00Z"})"),
        golden("pong rtt only", "pong", PongPayload{kTs, 0.5, {}}, R"({"rtt":0.5,"ts":"2024-06-01T12:00:00Z"})"),
        golden("pong bare", "pong", PongPayload{kTs, {}, {}}, R"({"ts":"2024-06-01T12:00:00Z"})"),
        golden("pong empty running list", "pong", PongPayload{kTs, {}, QStringList{}},
               R"({"runningBundleIds":[],"ts":"2024-06-01T12:00:00Z"})"),
        golden("pong full", "pong", PongPayload{kTs, 0.125, QStringList{QStringLiteral("b"), QStringLiteral("a")}},
               R"({"rtt":0.125,"runningBundleIds":["b","a"],"ts":"2024-06-01T12:00:00Z"})"),
        golden("app.icon.request", "app.icon.request",
               AppIconRequestPayload{{QStringLiteral("z.app"), QStringLiteral("a.app")}},
               R"({"bundleIds":["z.app","a.app"]})"),
        golden("app.icon", "app.icon",
               AppIconPayload{QStringLiteral("a.app"), QStringLiteral("0123456789abcdef"),
                              QStringLiteral("iVBORw0KGgo+/A//Bw==")},
               R"({"bundleId":"a.app","pngBase64":"iVBORw0KGgo+/A//Bw==","revision":"0123456789abcdef"})"),
        golden("action.run", "action.run", ActionRunPayload{QStringLiteral("system.volume.up")},
               R"({"actionId":"system.volume.up"})"),
        golden("action.ok", "action.ok", ActionOKPayload{QStringLiteral("system.volume.up")},
               R"({"actionId":"system.volume.up"})"),
        golden("action.error", "action.error",
               ActionErrorPayload{QStringLiteral("x"), ActionErrorCode::unknown, QStringLiteral("?")},
               R"({"actionId":"x","code":"unknown","message":"?"})"),
        golden("shortcut.run with label", "shortcut.run",
               ShortcutRunPayload{QStringLiteral("S-1"), QStringLiteral("Clip")},
               R"({"label":"Clip","shortcutIdentifier":"S-1"})"),
        golden("shortcut.run without label", "shortcut.run", ShortcutRunPayload{QStringLiteral("S-1"), {}},
               R"({"shortcutIdentifier":"S-1"})"),
        golden("shortcut.ok", "shortcut.ok", ShortcutOKPayload{QStringLiteral("S-1")},
               R"({"shortcutIdentifier":"S-1"})"),
        golden("shortcut.error", "shortcut.error",
               ShortcutErrorPayload{QStringLiteral("S-1"), ShortcutErrorCode::timedOut, {}},
               R"({"code":"timed_out","shortcutIdentifier":"S-1"})"),
        golden("type outside the set", "x.unknown", AppOKPayload{QStringLiteral("a")}, R"({"bundleId":"a"})"),
        golden("text escapes", "app.ok", AppOKPayload{QString::fromUtf8("q\"b\\n\nt\tc\x01/é🎮")},
               "{\"bundleId\":\"q\\\"b\\\\n\\nt\\tc\\u0001/\xC3\xA9\xF0\x9F\x8E\xAE\"}"),
    };
}

} // namespace

// Decoding starts from the golden text and not from the fresh output, so the reader is checked
// against fixed bytes even when the writer is wrong. A writer and reader that changed together
// would otherwise still agree with each other.
TEST(WireCodecTest, EncodesGoldenBytesAndReadsThemBack)
{
    for (const GoldenRow &row : goldenRows()) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = row.encode();
        EXPECT_EQ(bytes, row.golden);
        EXPECT_TRUE(bytes.startsWith(R"({"id":")"));
        // The string form must carry the same text as the byte form, so callers may use either.
        EXPECT_EQ(row.encodeString(), QString::fromUtf8(bytes));
        EXPECT_TRUE(row.decodesBack(row.golden));
    }
}

// Reads a lower-case id and writes the message back: 0a1b2c3d becomes 0A1B2C3D on the wire. Ids
// compare equal as QUuid values, but text comparison of frames relies on the upper-case form.
TEST(WireCodecTest, EnvelopeIdIsReadInEitherCaseAndWrittenUpper)
{
    const QByteArray lower = R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","payload":{"bundleId":"a"},"type":"app.ok"})";
    const auto decoded = WireCodec::decode<AppOKPayload>(lower);
    EXPECT_EQ(decoded.id, kId);
    EXPECT_EQ(WireCodec::encode(decoded), envelopeText("app.ok", R"({"bundleId":"a"})"));
}

// Most rows break one thing in an otherwise valid app.ok frame, so a failure points to the rule
// that was lost. A reader that defaulted a missing or null field would fail here.
TEST(WireCodecTest, MalformedEnvelopesFail)
{
    struct Row {
        const char *name;
        QByteArray frame;
    };
    // An id must be exactly 36 characters, hyphenated 8-4-4-4-12. "hyphens moved" keeps the length
    // at 36 but groups the digits 9-3-4-4-12, so a length check alone would not catch it. The
    // braced row matters because QUuid::fromString itself accepts braces, so the codec has to be
    // stricter than that call. In the UTF-8 rows, C3 opens a two-byte sequence that 28 cannot
    // continue, and 80 continues nothing.
    const Row rows[] = {
        {"empty", ""},
        {"not JSON", "ping"},
        {"top level array", R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{},"type":"app.ok"}])"},
        {"top level string", R"("app.ok")"},
        {"trailing garbage", envelopeText("app.ok", R"({"bundleId":"a"})") + "x"},
        {"no id", R"({"payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"null id", R"({"id":null,"payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"numeric id", R"({"id":42,"payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"empty id", R"({"id":"","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"35-character id", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"37-character id", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4DD","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"hyphens moved", R"({"id":"0A1B2C3D4-E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"braced id", R"({"id":"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"no hyphens", R"({"id":"0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"non-hex digit", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G","payload":{"bundleId":"a"},"type":"app.ok"})"},
        {"no type", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":"a"}})"},
        {"null type", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":"a"},"type":null})"},
        {"numeric type", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":"a"},"type":7})"},
        {"no payload", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"app.ok"})"},
        {"null payload", envelopeText("app.ok", "null")},
        {"array payload", envelopeText("app.ok", "[]")},
        {"invalid UTF-8 in a string", envelopeText("app.ok", "{\"bundleId\":\"a\xC3\x28\"}")},
        {"lone continuation byte", envelopeText("app.ok", "{\"bundleId\":\"\x80\"}")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(WireCodec::decode<AppOKPayload>(row.frame), DecodingError);
    }
}

// EmptyPayload ignores the value under "payload", whatever its JSON type, but the key has to be
// there. What was received is not kept: each of these frames is encoded again with {}.
TEST(WireCodecTest, DeckSyncAcceptsAnyPayloadValueButNeedsTheKey)
{
    for (const char *payload : {"{}", R"({"x":1})", "[]", "null", R"("text")", "3"}) {
        SCOPED_TRACE(payload);
        const auto decoded = WireCodec::decode<EmptyPayload>(envelopeText("deck.sync", payload));
        EXPECT_EQ(decoded.type, QStringLiteral("deck.sync"));
        EXPECT_EQ(decoded.id, kId);
        EXPECT_EQ(WireCodec::encode(decoded), envelopeText("deck.sync", "{}"));
    }
    // Without the key even null is missing, and the frame is refused.
    EXPECT_THROW(WireCodec::decode<EmptyPayload>(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"deck.sync"})"),
                 DecodingError);
}

// Extra keys sit in the envelope ("extra", "v"), the payload ("version"), the deck ("color") and
// the tile ("glow"). Reading skips them, and since the structs have no place for them, encoding
// the result gives the plain one-deck text.
TEST(WireCodecTest, UnknownKeysAreIgnoredAtEveryLevelAndDropped)
{
    const QByteArray noisy =
        R"({"extra":{"deep":[1,2]},"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"decks":[)"
        R"({"color":"red","deckId":"streaming","iconRevisions":{"com.obsproject.obs-studio":"0123456789abcdef"},)"
        R"("name":"Streaming","runningBundleIds":["com.obsproject.obs-studio"],"tiles":[{"bundleId":)"
        R"("com.obsproject.obs-studio","glow":true,"iconName":"obs","id":"com.obsproject.obs-studio","kind":"app",)"
        R"("label":"OBS","slot":1}]}],"version":2},"type":"decks.snapshot","v":1})";
    const auto decoded = WireCodec::decode<DecksSnapshotPayload>(noisy);
    EXPECT_EQ(decoded.payload, DecksSnapshotPayload{{streamingDeck()}});
    EXPECT_EQ(WireCodec::encode(decoded),
              envelopeText("decks.snapshot", (QByteArray(R"({"decks":[)") + kStreamingDeckText + "]}").constData()));
}

TEST(WireCodecTest, ReaderTakesEveryJsonEscape)
{
    // "\/" and "\u" escapes, a surrogate pair among them, read as the characters they stand for.
    const QByteArray escaped = envelopeText(
        "app.icon", R"({"bundleId":"\u0061.app","pngBase64":"iVBO\/w+\/\/8=","revision":"\u00e9\ud83c\udfae"})");
    const auto decoded = WireCodec::decode<AppIconPayload>(escaped);
    EXPECT_EQ(decoded.payload.bundleId, QStringLiteral("a.app"));
    EXPECT_EQ(decoded.payload.pngBase64, QStringLiteral("iVBO/w+//8="));
    EXPECT_EQ(decoded.payload.revision, QString::fromUtf8("é🎮"));
    // Written back, the Base64 text is unchanged whichever way the solidus was spelled.
    const auto again = WireCodec::decode<AppIconPayload>(WireCodec::encode(decoded));
    EXPECT_EQ(again.payload.pngBase64, QStringLiteral("iVBO/w+//8="));
}

TEST(WireCodecTest, NumbersThatAreNotFiniteCannotBeEncoded)
{
    for (double rtt : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rtt);
        const WireMessage<PongPayload> pong = message("pong", PongPayload{kTs, rtt, {}});
        EXPECT_THROW(WireCodec::encode(pong), EncodingError);
        EXPECT_THROW(WireCodec::encodeString(pong), EncodingError);
    }
}

// Pongs are written without the generic JSON objects; the bytes must not differ from that form.
TEST(WireCodecTest, PongBytesAreThoseOfTheGenericForm)
{
    // The reference side: it builds the JSON object through toJson and serializes it compactly,
    // while WireCodec::encode takes the direct route for pongs. A change to either route that
    // alters the bytes shows up as a difference.
    const auto generic = [](const WireMessage<PongPayload> &pong) {
        return Json::compact(WireCodec::detail::envelope(pong.type, pong.id, pong.payload.toJson()));
    };
    // Carries 999 milliseconds, so both routes have to treat a fraction of a second alike.
    const QDateTime withMilliseconds = QDateTime::fromMSecsSinceEpoch(1'717'243'200'999, Qt::UTC);
    // Nine hours behind UTC, so this instant is 2024-06-02T08:59:59Z: turning it into UTC changes
    // the date as well as the hour.
    const QDateTime elsewhere = QDateTime(QDate(2024, 6, 1), QTime(23, 59, 59), QTimeZone(-9 * 3600));
    // Together with the next value this marks the ends of the four-digit years; year 1 needs
    // padding to 0001.
    const QDateTime earliest(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime latest(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // Chosen where number formatting tends to differ: negative zero, whole numbers held as
    // doubles, small and large exponents, 2^53 and the next double after it (…992 and …994), the
    // smallest subnormal and the largest finite value.
    const double numbers[] = {0.0, -0.0, 1.0, -3.0, 0.1, 1.5, -2.5e-7, 123456789.125, 1e15, 9007199254740992.0,
                              9007199254740994.0, 1e20, -1e300, 5e-324, std::numeric_limits<double>::max()};
    // Each group varies one field and holds the others steady: 15 numbers, 4 dates and 6 id lists
    // make 25 payloads, and with three type texts 75 comparisons.
    std::vector<PongPayload> payloads;
    for (double rtt : numbers)
        payloads.push_back(PongPayload{kTs, rtt, {}});
    for (const QDateTime &ts : {withMilliseconds, elsewhere, earliest, latest})
        payloads.push_back(PongPayload{ts, 0.5, QStringList{QStringLiteral("org.gnome.Calculator")}});
    // The first entry is an empty list, which is still a set optional and so writes []. The others
    // hold a quote, a backslash, control characters, text beyond ASCII, and 7F, which lies outside
    // the range below 20 that JSON requires to be escaped.
    const QStringList unusualIds[] = {
        {},
        {QStringLiteral("q\"uote")},
        {QStringLiteral("back\\slash")},
        {QStringLiteral("tab\tnew\nline\x01")},
        {QStringLiteral("a"), QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("\xF0\x9F\x8E\xAE")},
        {QStringLiteral("del\x7f")},
    };
    for (const QStringList &ids : unusualIds)
        payloads.push_back(PongPayload{kTs, {}, ids});

    // The type text needs the same escaping as the payload strings, so one name contains a quote
    // and another a two-byte character.
    for (const char *type : {"pong", "po\"ng", "pong\xC3\xA9"}) {
        for (const PongPayload &payload : payloads) {
            // Built by hand because message() reads Latin-1 and would split C3 A9 into two
            // characters where é is meant.
            const WireMessage<PongPayload> pong{QString::fromUtf8(type), kId, payload};
            SCOPED_TRACE(generic(pong).toStdString());
            EXPECT_EQ(WireCodec::encode(pong), generic(pong));
        }
    }

    // Dates without an ISO form still fail, as in the generic form.
    for (const QDateTime &ts : {QDateTime(), QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)})
        EXPECT_THROW(WireCodec::encode(message("pong", PongPayload{ts, 0.5, {}})), EncodingError);
}

// Checks the byte-to-text step on its own, including the error code, which the frame tests above
// do not look at.
TEST(WireCodecTest, Utf8TextRefusesInvalidBytes)
{
    struct Row {
        const char *name;
        QByteArray bytes;
    };
    // The first row is the minus sign without its last byte. C0 AF spells "/" in two bytes where
    // one is enough, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000,
    // one past the last code point. A decoder that put in replacement characters would return
    // normally and fail these rows.
    const Row invalid[] = {
        {"cut-off sequence at the end", "ab\xE2\x88"},
        {"lone continuation byte", "\x80"},
        {"overlong solidus", "\xC0\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"byte 0xFF", "a\xFF"},
    };
    for (const Row &row : invalid) {
        SCOPED_TRACE(row.name);
        // A try block is used because EXPECT_THROW checks only the exception type, and the code
        // matters here too.
        try {
            (void)WireCodec::detail::utf8Text(row.bytes);
            // Reached only if the call returned, which means that the bad bytes were taken.
            ADD_FAILURE() << "accepted";
        } catch (const WireCodecError &error) {
            EXPECT_EQ(error.code(), WireCodecError::Code::invalidUTF8);
        }
    }
    // Holds a three-byte and a four-byte sequence, so a check that is too strict on longer forms
    // fails here.
    const QByteArray valid = "Vol \xE2\x88\x92 \xF0\x9F\x8E\xAE";
    EXPECT_EQ(WireCodec::detail::utf8Text(valid), QString::fromUtf8(valid));
    // Empty input is valid and gives empty text. QString treats null and empty as equal, so this
    // does not tell which of the two comes back.
    EXPECT_EQ(WireCodec::detail::utf8Text(QByteArray()), QString());
}
