/*
 * Checks how message payloads are read from and written to JSON: the fixed strings of their
 * enumerations, the refusal of bad values, the handling of optional fields and the form of dates.
 * jsonValue() turns a literal into the value a decoder receives, and compact() turns an object
 * back into bytes for an exact comparison. Bad input is held in one table that pairs each sample
 * with a decoder for its payload type; decodeOnly() gives these decoders a common signature. Two
 * kinds of absence are kept apart throughout: some fields fall back to an empty list, others stay
 * unset.
 */
#include "protocol/JsonCoding.h"
#include "protocol/Payloads.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <string>
#include <vector>

using namespace keyloom;

namespace {

// Any JSON value, objects or not, as it would stand under an envelope's "payload".
QJsonValue jsonValue(const char *text)
{
    QJsonParseError error{};
    // The brackets let a bare number, string or null pass Qt's parser, which has long expected an
    // object or array at the top level. The value wanted is then element 0.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    // A typo in a sample would otherwise give an undefined value, which a decoder may well refuse
    // too, and a row expecting DecodingError would pass for the wrong reason.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Drops the result so that every payload type yields the same function type. This is what lets
// decoders of unrelated types share one table column as plain function pointers.
template <typename Payload>
void decodeOnly(const QJsonValue &value)
{
    (void)Payload::fromJson(value);
}

using Decoder = void (*)(const QJsonValue &);

// A bare member without braces, to be completed by withTs.
constexpr const char *kTs = R"("ts":"2024-06-01T12:00:00Z")";

// The argument must be empty or begin with a comma. For example, withTs(R"(,"rtt":2)") gives
// {"ts":"2024-06-01T12:00:00Z","rtt":2}.
std::string withTs(const char *rest)
{
    return std::string("{") + kTs + rest + "}";
}

} // namespace

TEST(PayloadsTest, ClosedSetsKeepTheirRawStringsInOrder)
{
    // Generic, since each set is an enumeration of its own and rawValue is picked by type.
    // Comparing whole vectors catches a case that was added, dropped, renamed or moved.
    auto raws = [](auto cases) {
        std::vector<std::string> out;
        for (auto value : cases)
            out.push_back(rawValue(value).toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    // These strings travel in messages, so changing one breaks the exchange with a peer that knows
    // the old one. "unauthorized" belongs to four of the sets, so a string alone does not tell
    // which enumeration it comes from.
    EXPECT_EQ(raws(allCases<PairingMethod>()), (V{"qr", "pin"}));
    EXPECT_EQ(raws(allCases<PairingFailureReason>()),
              (V{"invalid_pin", "invalid_code", "lockout", "already_paired", "unauthorized"}));
    EXPECT_EQ(raws(allCases<AppErrorCode>()), (V{"not_found", "launch_failed", "focus_failed", "unauthorized"}));
    EXPECT_EQ(raws(allCases<ActionErrorCode>()), (V{"unknown", "failed", "unauthorized"}));
    EXPECT_EQ(raws(allCases<ShortcutErrorCode>()),
              (V{"not_found", "run_failed", "cancelled", "timed_out", "unauthorized"}));
}

TEST(PayloadsTest, MissingNullMistypedOrOutOfSetValuesFail)
{
    struct Row {
        const char *name;
        Decoder decode;
        std::string json;
    };
    // Leaves out "method", so that the rows using it fail on the method and on nothing else.
    const std::string pairOk = R"("secret":"1","deviceName":"P","deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110")";
    // Leaves out "tiles" for the same reason; rows about other fields add a valid empty list.
    const std::string deck = R"("deckId":"d","name":"D")";
    // A row should hold one fault only, or it no longer shows which check refused it. Values are
    // not coerced: a slot of 1.5 is not cut, true is no number, and "invalidPIN" is the name in
    // code where "invalid_pin" is expected. Braces around the device id need a check of their own,
    // as QUuid::fromString accepts them. A time without zone would be read as local and vary by
    // machine, and some ISO 8601 readers take hour 24 as the midnight that ends the day.
    const std::vector<Row> rows = {
        {"payload not an object", &decodeOnly<AppOKPayload>, "[]"},
        {"payload null", &decodeOnly<AppOKPayload>, "null"},
        {"payload a string", &decodeOnly<PingPayload>, R"("2024-06-01T12:00:00Z")"},

        {"method upper case", &decodeOnly<PairRequestPayload>, "{\"method\":\"QR\"," + pairOk + "}"},
        {"method missing", &decodeOnly<PairRequestPayload>, "{" + pairOk + "}"},
        {"method null", &decodeOnly<PairRequestPayload>, "{\"method\":null," + pairOk + "}"},
        {"secret a number", &decodeOnly<PairRequestPayload>,
         R"({"method":"pin","secret":123456,"deviceName":"P","deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110"})"},
        {"deviceName missing", &decodeOnly<PairRequestPayload>,
         R"({"method":"pin","secret":"1","deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110"})"},
        {"deviceId braced", &decodeOnly<PairRequestPayload>,
         R"({"method":"pin","secret":"1","deviceName":"P","deviceId":"{F0E1D2C3-B4A5-4968-8776-655443322110}"})"},
        {"deviceId short", &decodeOnly<PairRequestPayload>,
         R"({"method":"pin","secret":"1","deviceName":"P","deviceId":"F0E1D2C3-B4A5-4968-8776-65544332211"})"},

        {"token null", &decodeOnly<PairOKPayload>, R"({"token":null})"},
        {"token a number", &decodeOnly<PairOKPayload>, R"({"token":5})"},
        {"reason by case name", &decodeOnly<PairFailPayload>, R"({"reason":"invalidPIN"})"},
        {"reason missing", &decodeOnly<PairFailPayload>, R"({"message":"m"})"},
        {"optional message mistyped", &decodeOnly<PairFailPayload>, R"({"reason":"lockout","message":5})"},

        {"decks missing", &decodeOnly<DecksSnapshotPayload>, "{}"},
        {"decks an object", &decodeOnly<DecksSnapshotPayload>, R"({"decks":{}})"},
        {"deck entry not an object", &decodeOnly<DecksSnapshotPayload>, R"({"decks":[1]})"},
        {"deck tiles missing", &decodeOnly<DeckSnapshotPayload>, "{" + deck + "}"},
        {"deck tiles null", &decodeOnly<DeckSnapshotPayload>, "{" + deck + R"(,"tiles":null})"},
        {"deckId a number", &decodeOnly<DeckSnapshotPayload>, R"({"deckId":1,"name":"D","tiles":[]})"},
        {"tile kind outside its set", &decodeOnly<DeckSnapshotPayload>,
         "{" + deck + R"(,"tiles":[{"slot":1,"label":"L","bundleId":"b","kind":"App"}]})"},
        {"tile slot a fraction", &decodeOnly<DeckSnapshotPayload>,
         "{" + deck + R"(,"tiles":[{"slot":1.5,"label":"L","bundleId":"b"}]})"},
        {"running ids not strings", &decodeOnly<DeckSnapshotPayload>,
         "{" + deck + R"(,"tiles":[],"runningBundleIds":[1]})"},
        {"icon revisions a list", &decodeOnly<DeckSnapshotPayload>, "{" + deck + R"(,"tiles":[],"iconRevisions":[]})"},
        {"icon revision not a string", &decodeOnly<DeckSnapshotPayload>,
         "{" + deck + R"(,"tiles":[],"iconRevisions":{"a":1}})"},

        {"bundleIds missing", &decodeOnly<AppIconRequestPayload>, "{}"},
        {"bundleIds a string", &decodeOnly<AppIconRequestPayload>, R"({"bundleIds":"a"})"},
        {"bundleIds holding null", &decodeOnly<AppIconRequestPayload>, R"({"bundleIds":[null]})"},
        {"pngBase64 missing", &decodeOnly<AppIconPayload>, R"({"bundleId":"a","revision":"r"})"},
        {"revision null", &decodeOnly<AppIconPayload>, R"({"bundleId":"a","revision":null,"pngBase64":"AA=="})"},

        {"bundleId missing", &decodeOnly<AppActionPayload>, R"({"bundle":"a"})"},
        {"bundleId a list", &decodeOnly<AppActionPayload>, R"({"bundleId":[]})"},
        {"app code in other case", &decodeOnly<AppErrorPayload>, R"({"bundleId":"a","code":"Not_Found"})"},
        {"app code by case name", &decodeOnly<AppErrorPayload>, R"({"bundleId":"a","code":"notFound"})"},
        {"app message an object", &decodeOnly<AppErrorPayload>, R"({"bundleId":"a","code":"not_found","message":{}})"},

        {"ts missing", &decodeOnly<PingPayload>, "{}"},
        {"ts a number", &decodeOnly<PingPayload>, R"({"ts":1717243200})"},
        {"ts with a blank for T", &decodeOnly<PingPayload>, R"({"ts":"2024-06-01 12:00:00Z"})"},
        {"ts without zone", &decodeOnly<PingPayload>, R"({"ts":"2024-06-01T12:00:00"})"},
        {"ts not a day", &decodeOnly<PingPayload>, R"({"ts":"2024-02-30T12:00:00Z"})"},
        {"ts hour 24", &decodeOnly<PingPayload>, R"({"ts":"2024-06-01T24:00:00Z"})"},
        {"ts date only", &decodeOnly<PingPayload>, R"({"ts":"2024-06-01"})"},
        {"rtt a string", &decodeOnly<PongPayload>, withTs(R"(,"rtt":"0.5")")},
        {"rtt a boolean", &decodeOnly<PongPayload>, withTs(R"(,"rtt":true)")},
        {"pong ts missing", &decodeOnly<PongPayload>, R"({"rtt":0.5})"},
        {"pong running ids a string", &decodeOnly<PongPayload>, withTs(R"(,"runningBundleIds":"a")")},

        {"actionId missing", &decodeOnly<ActionRunPayload>, "{}"},
        {"action ok actionId null", &decodeOnly<ActionOKPayload>, R"({"actionId":null})"},
        {"action code in other case", &decodeOnly<ActionErrorPayload>, R"({"actionId":"x","code":"Failed"})"},
        {"shortcutIdentifier missing", &decodeOnly<ShortcutRunPayload>, R"({"label":"L"})"},
        {"label a number", &decodeOnly<ShortcutRunPayload>, R"({"shortcutIdentifier":"S","label":5})"},
        {"shortcut ok identifier a number", &decodeOnly<ShortcutOKPayload>, R"({"shortcutIdentifier":1})"},
        {"shortcut code by case name", &decodeOnly<ShortcutErrorPayload>,
         R"({"shortcutIdentifier":"S","code":"timedOut"})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The decoder gets a parsed value, so a fault in the JSON syntax is reported by jsonValue
        // and not mistaken for the refusal tested here.
        EXPECT_THROW(row.decode(jsonValue(row.json.c_str())), DecodingError);
    }
}

TEST(PayloadsTest, NullReadsAsAbsentForOptionals)
{
    // Null equals absence for an optional field, whereas a value of the wrong type still fails, as
    // the "optional message mistyped" row shows. The parentheses around the expected payload keep
    // the macro from splitting it at the comma inside the braces.
    EXPECT_EQ(PairFailPayload::fromJson(jsonValue(R"({"reason":"lockout","message":null})")),
              (PairFailPayload{PairingFailureReason::lockout, std::nullopt}));
    EXPECT_EQ(ShortcutRunPayload::fromJson(jsonValue(R"({"shortcutIdentifier":"S","label":null})")),
              (ShortcutRunPayload{QStringLiteral("S"), std::nullopt}));
    EXPECT_EQ(AppErrorPayload::fromJson(jsonValue(R"({"bundleId":"a","code":"focus_failed","message":null})")),
              (AppErrorPayload{QStringLiteral("a"), AppErrorCode::focusFailed, std::nullopt}));

    const PongPayload pong = PongPayload::fromJson(jsonValue(withTs(R"(,"rtt":null,"runningBundleIds":null)").c_str()));
    EXPECT_FALSE(pong.rtt.has_value());
    EXPECT_FALSE(pong.runningBundleIds.has_value());
    // Fields without a value are left out on writing, so the nulls that came in do not go out
    // again.
    EXPECT_EQ(compact(pong.toJson()), QByteArray(R"({"ts":"2024-06-01T12:00:00Z"})"));
}

TEST(PayloadsTest, DeckSnapshotDefaultsItsListsAndAlwaysWritesThem)
{
    // One sample lacks both lists, the other has them as null; the two must read alike.
    for (const char *json : {R"({"deckId":"d","name":"D","tiles":[]})",
                             R"({"deckId":"d","name":"D","tiles":[],"runningBundleIds":null,"iconRevisions":null})"}) {
        SCOPED_TRACE(json);
        const DeckSnapshotPayload deck = DeckSnapshotPayload::fromJson(jsonValue(json));
        EXPECT_TRUE(deck.runningBundleIds.isEmpty());
        EXPECT_TRUE(deck.iconRevisions.isEmpty());
        // Unlike the optional fields of a pong, these lists appear in the output even when they
        // are empty, the revisions as {} and the running ids as [].
        EXPECT_EQ(compact(deck.toJson()),
                  QByteArray(R"({"deckId":"d","iconRevisions":{},"name":"D","runningBundleIds":[],"tiles":[]})"));
    }
}

TEST(PayloadsTest, PongRunningListKeepsNoneApartFromEmpty)
{
    // The temporary string from withTs lives until the end of the whole statement, so the pointer
    // from c_str() is still valid while jsonValue parses it.
    const PongPayload none = PongPayload::fromJson(jsonValue(withTs("").c_str()));
    EXPECT_FALSE(none.runningBundleIds.has_value());
    const PongPayload empty = PongPayload::fromJson(jsonValue(withTs(R"(,"runningBundleIds":[])").c_str()));
    // Stops the test if the list is unset, because the next line dereferences it.
    ASSERT_TRUE(empty.runningBundleIds.has_value());
    EXPECT_TRUE(empty.runningBundleIds->isEmpty());
    // Equality has to see the difference too: a pong without a list is not one that lists nothing.
    EXPECT_NE(none, empty);
}

TEST(PayloadsTest, RttReadsAnyJsonNumber)
{
    // Written without a fraction, the number must still be accepted as a floating-point value.
    const PongPayload whole = PongPayload::fromJson(jsonValue(withTs(R"(,"rtt":2)").c_str()));
    EXPECT_EQ(whole.rtt, 2.0);
    const PongPayload tiny = PongPayload::fromJson(jsonValue(withTs(R"(,"rtt":1.5e-3)").c_str()));
    // Exact comparison is sound here, as 1.5e-3 and 0.0015 denote the same decimal and both become
    // the double nearest to it.
    EXPECT_EQ(tiny.rtt, 0.0015);
}

TEST(PayloadsTest, DatesAreWrittenInUtcWithWholeSeconds)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1'717'243'200'750, Qt::UTC); // 12:00:00.750Z
    const QDateTime plusTwo = utc.toOffsetFromUtc(2 * 3600);                             // 14:00:00.750+02:00
    // The same instant with two offsets must give the same text. The 750 ms are cut; rounding
    // would give 12:00:01Z.
    for (const QDateTime &ts : {utc, plusTwo}) {
        SCOPED_TRACE(ts.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(compact(PingPayload{ts}.toJson()), QByteArray(R"({"ts":"2024-06-01T12:00:00Z"})"));
    }
    // Years outside four digits and invalid dates have no such form: refused, not written as junk.
    for (const QDateTime &ts : {QDateTime(), QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
                                QDateTime(QDate(-1, 1, 1), QTime(0, 0), Qt::UTC)}) {
        EXPECT_THROW(PingPayload{ts}.toJson(), EncodingError);
        // Repeats the check for a pong with both optional fields unset, so that only its date can
        // cause the error. The extra parentheses protect the commas from the macro.
        EXPECT_THROW((PongPayload{ts, std::nullopt, std::nullopt}.toJson()), EncodingError);
    }
}

TEST(PayloadsTest, PairRequestReadsLowerCaseDeviceIdAndWritesUpper)
{
    // The id comes in lower case and is held as a UUID, so its original spelling is lost.
    const PairRequestPayload request = PairRequestPayload::fromJson(jsonValue(
        R"({"method":"qr","secret":"s","deviceName":"P","deviceId":"f0e1d2c3-b4a5-4968-8776-655443322110"})"));
    EXPECT_EQ(request.method, PairingMethod::qr);
    // QUuid::toString gives lower case, so the writer has to convert to the upper case expected
    // here. The keys stand in sorted order, not in the order they were read.
    EXPECT_EQ(compact(request.toJson()),
              QByteArray(R"({"deviceId":"F0E1D2C3-B4A5-4968-8776-655443322110","deviceName":"P","method":"qr","secret":"s"})"));
}
