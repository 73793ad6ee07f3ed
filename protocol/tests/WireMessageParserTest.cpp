/*
 * Checks how a raw frame becomes a ParsedMessage, which ends in one of three ways: a typed case
 * for a served type, Unknown for another type, or a DecodingError. Each test covers one of these
 * outcomes with a table of frames and runs parse on every row. The envelope's id and type are
 * needed in all three tables, whereas the payload matters only once the type is recognised. The
 * two helpers build the input text and the expected message separately, so the expected values do
 * not pass through the parser.
 */
#include "protocol/JsonCoding.h"
#include "protocol/WireMessageParser.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <string>
#include <vector>

using namespace keyloom;
using namespace keyloom::WireMessageParser;

namespace {

// Equals the id that frame() writes in lower case, so rows built with frame() also rely on ids
// being read without regard to case.
const QUuid kId = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
const QDateTime kTs = QDateTime::fromSecsSinceEpoch(1'717'243'200, Qt::UTC);

// Both arguments are pasted in unescaped. That lets a row place a raw line feed or control byte
// inside a JSON string, but a type with a quote in it would break the frame.
QByteArray frame(const char *type, const char *payload)
{
    return QByteArray(R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","payload":)") + payload + R"(,"type":")" +
           type + R"("})";
}

// Builds the expected side only; the id is fixed to kId, so a frame with another id would not
// compare equal.
template <typename Payload>
WireMessage<Payload> message(const char *type, Payload payload)
{
    return WireMessage<Payload>{QString::fromLatin1(type), kId, std::move(payload)};
}

} // namespace

TEST(WireMessageParserTest, ServedTypesParseToTheirCase)
{
    struct Row {
        const char *name;
        QByteArray frame;
        // Holds the wrapper together with its message, so one comparison covers the chosen case,
        // type text, id and payload.
        ParsedMessage expected;
    };
    // app.launch and app.focus share AppActionPayload, so their rows differ in the wrapper and the
    // type text alone. deck.sync takes an array as payload and still gives an EmptyPayload, and
    // the last row shows that extra keys in the envelope and the payload do not disturb a served
    // type.
    const std::vector<Row> rows = {
        {"pair.request",
         frame("pair.request",
               R"({"deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110","deviceName":"P","method":"qr","secret":"c"})"),
         PairRequest{message("pair.request",
                             PairRequestPayload{PairingMethod::qr, QStringLiteral("c"), QStringLiteral("P"),
                                                QUuid::fromString(QStringLiteral("F0E1D2C3-B4A5-4968-8776-655443322110"))})}},
        {"deck.sync", frame("deck.sync", "{}"), DeckSync{message("deck.sync", EmptyPayload{})}},
        {"deck.sync with any payload", frame("deck.sync", R"([1,{"x":null}])"),
         DeckSync{message("deck.sync", EmptyPayload{})}},
        {"ping", frame("ping", R"({"ts":"2024-06-01T12:00:00Z"})"), Ping{message("ping", PingPayload{kTs})}},
        {"app.launch", frame("app.launch", R"({"bundleId":"org.gnome.Calculator"})"),
         AppLaunch{message("app.launch", AppActionPayload{QStringLiteral("org.gnome.Calculator")})}},
        {"app.focus", frame("app.focus", R"({"bundleId":"org.gnome.Calculator"})"),
         AppFocus{message("app.focus", AppActionPayload{QStringLiteral("org.gnome.Calculator")})}},
        {"action.run", frame("action.run", R"({"actionId":"system.volume.mute"})"),
         ActionRun{message("action.run", ActionRunPayload{QStringLiteral("system.volume.mute")})}},
        {"shortcut.run", frame("shortcut.run", R"({"label":"Clip","shortcutIdentifier":"S"})"),
         ShortcutRun{message("shortcut.run", ShortcutRunPayload{QStringLiteral("S"), QStringLiteral("Clip")})}},
        {"app.icon.request", frame("app.icon.request", R"({"bundleIds":["a","b"]})"),
         AppIconRequest{message("app.icon.request", AppIconRequestPayload{{QStringLiteral("a"), QStringLiteral("b")}})}},
        {"extra keys everywhere",
         R"({"extra":1,"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":"a","force":true},"type":"app.launch"})",
         AppLaunch{message("app.launch", AppActionPayload{QStringLiteral("a")})}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.frame), row.expected);
    }
}

// A type that is not served is a normal result and not an error, so a peer may send newer types
// without causing a throw.
TEST(WireMessageParserTest, OtherTypesAreUnknownWhateverTheirPayload)
{
    struct Row {
        const char *name;
        QByteArray frame;
        const char *type;
    };
    // Type names match exactly: "App.Launch" and "app.launch " with its trailing blank are not
    // app.launch, and no trimming or case folding takes place. The payload is not examined, so a
    // pong with a bad date, the number 42 and a missing payload key are all accepted.
    const std::vector<Row> rows = {
        {"deck.snapshot is not served", frame("deck.snapshot", "{}"), "deck.snapshot"},
        {"a reply type", frame("pong", R"({"ts":"not a date"})"), "pong"},
        {"other case", frame("App.Launch", R"({"bundleId":"a"})"), "App.Launch"},
        {"trailing blank", frame("app.launch ", R"({"bundleId":"a"})"), "app.launch "},
        {"leading blank", frame(" ping", "{}"), " ping"},
        {"empty type", frame("", "{}"), ""},
        {"no payload", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"future.thing"})", "future.thing"},
        {"payload of any shape", frame("future.thing", "42"), "future.thing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Unknown keeps the type text exactly as received, blanks included, along with the
        // envelope id.
        EXPECT_EQ(parse(row.frame), ParsedMessage(Unknown{QString::fromUtf8(row.type), kId}));
    }
}

// The counterpart of the test above: an unknown type excuses the payload, but not a broken
// envelope, and a served type excuses neither.
TEST(WireMessageParserTest, BrokenEnvelopesOrPayloadsThrow)
{
    struct Row {
        const char *name;
        QByteArray frame;
    };
    // The rows with "future.thing" show that the id is checked even when the type is not
    // recognised. Values are not converted or defaulted: method "QR" is not "qr", and a label of 1
    // fails although the label may be left out. JSON strings may not hold unescaped control
    // characters, so byte 01 in a payload and a line feed in the type are both refused.
    const std::vector<Row> rows = {
        {"not JSON", "hello"},
        {"top level array", "[]"},
        {"truncated", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"ping")"},
        {"invalid UTF-8", "{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"type\":\"x\xFF\"}"},
        {"unknown type without id", R"({"payload":{},"type":"future.thing"})"},
        {"unknown type with an id that is no UUID", R"({"id":"42","payload":{},"type":"future.thing"})"},
        {"unknown type with a braced id",
         R"({"id":"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}","payload":{},"type":"future.thing"})"},
        {"unknown type with a numeric id", R"({"id":7,"payload":{},"type":"future.thing"})"},
        {"no type", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{}})"},
        {"type not a string", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{},"type":["ping"]})"},
        {"app.launch without payload", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"app.launch"})"},
        {"app.launch without bundleId", frame("app.launch", R"({"bundle":"a"})")},
        {"deck.sync without payload", R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","type":"deck.sync"})"},
        {"ping with a date that is not ISO 8601", frame("ping", R"({"ts":"1 June 2024"})")},
        {"pair.request with method outside its set", frame("pair.request",
               R"({"deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110","deviceName":"P","method":"QR","secret":"c"})")},
        {"shortcut.run with a numeric label", frame("shortcut.run", R"({"shortcutIdentifier":"S","label":1})")},
        {"app.icon.request with a string list", frame("app.icon.request", R"({"bundleIds":"a"})")},
        {"action.run with null actionId", frame("action.run", R"({"actionId":null})")},
        {"raw control character in a payload string",
         frame("app.launch", "{\"bundleId\":\"org.gnome\x01.Calculator\"}")},
        {"raw line feed in the type", frame("unknown.\ntype", "{}")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The exception type is part of the rule: these failures must arrive as DecodingError,
        // whether the JSON, the envelope or the payload is at fault.
        EXPECT_THROW(parse(row.frame), DecodingError);
    }
}
