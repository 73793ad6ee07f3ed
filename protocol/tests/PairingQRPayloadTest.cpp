/*
 * Pins the pairing text in both directions, along with the JSON form of the same payload.
 * PairingQRPayload::url() must give an exact string, while fromString() is lenient about order,
 * unknown items and surrounding white space but strict about scheme, host, duplicates and escapes.
 * The tables lean on two helpers: url() puts the fixed front before a query, and payload() fills
 * in a code and version where a row does not care. Refusal shows as an empty optional for the text
 * form and as DecodingError for JSON. The version item has a table of its own, because its number
 * syntax has many edge cases.
 */
#include "protocol/JsonCoding.h"
#include "protocol/PairingQRPayload.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

using namespace keyloom;

// Stands in the global namespace, where QString is declared, so that gtest's lookup by argument
// type reaches it.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace keyloom {
// Also serves the optional payloads compared below, as gtest prints the content of an optional
// through the printer of its type.
void PrintTo(const PairingQRPayload &payload, std::ostream *os)
{
    *os << "{v=" << payload.version << " name=\"" << payload.macName.toStdString() << "\" code=\""
        << payload.code.toStdString() << "\"}";
}
} // namespace keyloom

namespace {

// Holds '-' and '_', which the text must carry unescaped.
const QString kCode = QStringLiteral("q3-_Zx0aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789");

// The query is taken as it stands, with no escaping added, so rows can hold broken escapes and raw
// characters that a URL builder would repair.
QString url(const char *query)
{
    return QStringLiteral("keyloom://pair?") + QString::fromUtf8(query);
}

// The defaults match the common row text "v=1&...&code=B", so a row need only name what it tests.
PairingQRPayload payload(const char *name, const char *code = "B", qint64 version = 1)
{
    return PairingQRPayload(QString::fromUtf8(name), QString::fromUtf8(code), version);
}

} // namespace

TEST(PairingQRPayloadTest, WritesTheQrText)
{
    // Guards the fixture: 43 characters is the length of 32 bytes in Base64url without padding,
    // the length the code generator is tested for.
    ASSERT_EQ(kCode.size(), 43);
    struct Row {
        const char *name;
        PairingQRPayload payload;
        QString text;
    };
    // Only letters, digits and "-._~" stay as they are; the rest is escaped byte by byte from its
    // UTF-8 form. The apostrophe U+2019 is E2 80 99 and becomes %E2%80%99, and U+1F3B9 becomes the
    // four escapes %F0%9F%8E%B9. An unescaped '&' would end the name and a '#' would end the
    // query.
    const Row rows[] = {
        {"plain", PairingQRPayload(QStringLiteral("Studio"), kCode),
         QStringLiteral("keyloom://pair?v=1&name=Studio&code=") + kCode},
        {"space as %20", payload("Studio Mac", "C"), url("v=1&name=Studio%20Mac&code=C")},
        {"separators, apostrophe and percent", payload("Tom & Jerry\u2019s #1 100%"),
         url("v=1&name=Tom%20%26%20Jerry%E2%80%99s%20%231%20100%25&code=B")},
        {"other reserved characters are escaped", payload("a+b=c/d?e:f@g!$'()*,;"),
         url("v=1&name=a%2Bb%3Dc%2Fd%3Fe%3Af%40g%21%24%27%28%29%2A%2C%3B&code=B")},
        {"unreserved characters stay", payload("Az09-._~"), url("v=1&name=Az09-._~&code=B")},
        {"character outside the BMP", payload("\U0001F3B9"), url("v=1&name=%F0%9F%8E%B9&code=B")},
        {"negative version", payload("A", "B", -1), url("v=-1&name=A&code=B")},
        {"smallest version", payload("A", "B", std::numeric_limits<qint64>::min()),
         url("v=-9223372036854775808&name=A&code=B")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.payload.url(), row.text);
    }
}

TEST(PairingQRPayloadTest, NoTextForANameWithoutUtf8Form)
{
    // 0xD83C is the first half of a surrogate pair and 0xDF39 a second half. Neither has a UTF-8
    // form alone, and Qt's own conversion would put in a substitute character, so the text would
    // read back as another payload. The result must be empty instead, for the name as for the
    // code.
    EXPECT_EQ(PairingQRPayload(QString(QChar(0xD83C)), QStringLiteral("B")).url(), std::nullopt);
    EXPECT_EQ(PairingQRPayload(QStringLiteral("A"), QStringLiteral("x") + QChar(0xDF39)).url(), std::nullopt);
}

TEST(PairingQRPayloadTest, TextReadsBackToThePayload)
{
    // The third name would add a second "v" and a second "code" to the query if it were not
    // escaped. The padded one must keep its blanks and line break, although fromString drops white
    // space around the text as a whole.
    const char *names[] = {
        "Studio Mac",
        "Tom & Jerry\u2019s Mac",
        "a=b&v=2&code=X",
        "100% #1 + more",
        "  padded \n",
        "\uFEFFwith a byte-order mark",
        "\U0001F3B9 keys",
        "/?:@!$'()*,;[]",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // Version 7 differs from the default of 1, so a reader that ignored the item would be
        // noticed.
        const PairingQRPayload original = PairingQRPayload(QString::fromUtf8(name), kCode, 7);
        const std::optional<QString> text = original.url();
        // Stops here when there is no text, since the next line dereferences it.
        ASSERT_TRUE(text);
        EXPECT_EQ(PairingQRPayload::fromString(*text), original);
    }
}

TEST(PairingQRPayloadTest, ParsesOrRefusesScannedText)
{
    const std::optional<PairingQRPayload> ab = payload("A", "B");
    struct Row {
        const char *name;
        QString text;
        std::optional<PairingQRPayload> expected;
    };
    // Items are split at the first '=', names are decoded and then compared, so "c%6Fde" counts as
    // a second "code". A name that occurs twice is refused even when it is unknown, but an item
    // without '=' is dropped before that count, which is why "v&v=1" passes. Scheme and host must
    // match in case; a parser that normalises them to lower case, as QUrl does, would let the
    // upper-case rows through. '+' stays a plus, unlike in form encoding. A '?' after '#' belongs
    // to the fragment, so that row has no query.
    const Row rows[] = {
        {"bare", url("v=1&name=A&code=B"), ab},
        {"blanks and a final line break around it",
         QStringLiteral("  \t") + url("v=1&name=A&code=B") + QStringLiteral("\r\n"), ab},
        {"Unicode white space around it",
         QStringLiteral("\u00A0\u2028") + url("v=1&name=A&code=B") + QStringLiteral("\u3000"), ab},
        {"items in another order", url("code=B&name=A&v=1"), ab},
        {"path after the host", QStringLiteral("keyloom://pair/extra?v=1&name=A&code=B"), ab},
        {"user, port and fragment are not looked at",
         QStringLiteral("keyloom://me@pair:9847/x?v=1&name=A&code=B#frag"), ab},
        {"valueless item ignored", url("v=1&name=A&code=B&flag"), ab},
        {"empty items ignored", url("&v=1&&name=A&code=B&"), ab},
        {"valueless duplicate of v", url("v&v=1&name=A&code=B"), ab},
        {"unknown items ignored", url("v=1&name=A&code=B&extra=zz"), ab},
        {"percent-encoded item name", url("%76=1&name=A&code=B"), ab},
        {"lower-case escapes", url("v=1&name=%e2%80%99&code=B"), payload("\u2019")},
        {"plus is no space", url("v=1&name=a+b&code=B"), payload("a+b")},
        {"value keeps later equals signs", url("v=1&name=a=b&code=B"), payload("a=b")},
        {"values are not trimmed", url("v=1&name=%20&code=%20x"), payload(" ", " x")},
        {"upper-case scheme", QStringLiteral("KEYLOOM://pair?v=1&name=A&code=B"), std::nullopt},
        {"capitalised scheme", QStringLiteral("Keyloom://pair?v=1&name=A&code=B"), std::nullopt},
        {"upper-case host", QStringLiteral("keyloom://PAIR?v=1&name=A&code=B"), std::nullopt},
        {"other scheme", QStringLiteral("https://pair?v=1&name=A&code=B"), std::nullopt},
        {"other host", QStringLiteral("keyloom://pairing?v=1&name=A&code=B"), std::nullopt},
        {"no authority", QStringLiteral("keyloom:pair?v=1&name=A&code=B"), std::nullopt},
        {"empty host", QStringLiteral("keyloom:///pair?v=1&name=A&code=B"), std::nullopt},
        {"no scheme", QStringLiteral("//pair?v=1&name=A&code=B"), std::nullopt},
        {"empty text", QString(), std::nullopt},
        {"no query", QStringLiteral("keyloom://pair"), std::nullopt},
        {"bare question mark", QStringLiteral("keyloom://pair?"), std::nullopt},
        {"query only in the fragment", QStringLiteral("keyloom://pair#?v=1&name=A&code=B"), std::nullopt},
        {"v twice", url("v=1&v=1&name=A&code=B"), std::nullopt},
        {"code twice", url("v=1&name=A&code=B&code=B"), std::nullopt},
        {"another name twice", url("v=1&name=A&code=B&x=1&x=2"), std::nullopt},
        {"duplicate after decoding", url("v=1&name=A&code=B&c%6Fde=C"), std::nullopt},
        {"missing v", url("name=A&code=B"), std::nullopt},
        {"missing name", url("v=1&code=B"), std::nullopt},
        {"missing code", url("v=1&name=A"), std::nullopt},
        {"names are case-sensitive", url("V=1&name=A&code=B"), std::nullopt},
        {"empty name", url("v=1&name=&code=B"), std::nullopt},
        {"empty code", url("v=1&name=A&code="), std::nullopt},
        {"raw blank inside", url("v=1&name=A B&code=B"), std::nullopt},
        {"raw non-ASCII character", url("v=1&name=Caf\u00e9&code=B"), std::nullopt},
        {"broken escape", url("v=1&name=%G1&code=B"), std::nullopt},
        {"truncated escape", url("v=1&name=A&code=B%2"), std::nullopt},
        {"escape that is not UTF-8", url("v=1&name=%FF&code=B"), std::nullopt},
        {"port that is not a number", QStringLiteral("keyloom://pair:x?v=1&name=A&code=B"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PairingQRPayload::fromString(row.text), row.expected);
    }
}

TEST(PairingQRPayloadTest, ReadsTheVersion)
{
    struct Row {
        const char *v;
        std::optional<qint64> version;
    };
    // Allowed are one optional sign and ASCII digits, nothing around them. Leading zeros are free,
    // so the length of the text cannot stand in for a range check. 9223372036854775807 is the
    // largest qint64; one more must be refused, neither wrapped to a negative number nor clamped
    // to the limit.
    const Row rows[] = {
        {"1", 1},
        {"+2", 2},
        {"-1", -1},
        {"01", 1},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"00000000000000000000000000042", 42},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"x1", std::nullopt},
        {"1x", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"%201", std::nullopt},
        {"1%20", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"%D9%A1", std::nullopt},    // Arabic-Indic one
        {"%EF%BC%91", std::nullopt}, // full-width one
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.v);
        // Name and code are fixed and valid, so whether a payload comes back depends on the
        // version alone.
        const std::optional<PairingQRPayload> parsed =
            PairingQRPayload::fromString(url("name=A&code=B&v=") + QString::fromUtf8(row.v));
        EXPECT_EQ(parsed.has_value(), row.version.has_value());
        // Values are compared only when both sides have one. The line above has already reported a
        // mismatch, and dereferencing an empty optional would be undefined.
        if (parsed && row.version) {
            EXPECT_EQ(parsed->version, *row.version);
        }
    }
}

TEST(PairingQRPayloadTest, JsonForm)
{
    const PairingQRPayload original = payload("Studio Mac", "C", 3);
    // The JSON keys differ from the query names: "macName" and "version" here, "name" and "v" in
    // the text.
    EXPECT_EQ(Json::compact(original.toJson()), QByteArray(R"({"code":"C","macName":"Studio Mac","version":3})"));
    EXPECT_EQ(PairingQRPayload::fromJson(original.toJson()), original);

    // Each sample lacks one key or has one of the wrong type. 1.5 is refused and not cut to 1, and
    // the string "1" is no version here, although the query form carries it as text.
    const char *invalid[] = {
        R"({"macName":"A","code":"B"})",
        R"({"version":1,"code":"B"})",
        R"({"version":1,"macName":"A"})",
        R"({"version":1.5,"macName":"A","code":"B"})",
        R"({"version":"1","macName":"A","code":"B"})",
        R"({"version":1,"macName":2,"code":"B"})",
    };
    for (const char *json : invalid) {
        SCOPED_TRACE(json);
        EXPECT_THROW(PairingQRPayload::fromJson(Json::parseObject(json)), DecodingError);
    }
}
