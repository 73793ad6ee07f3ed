/*
 * Checks the JSON helpers that the readers are built on: the parser that turns text into an
 * object, and the accessors that take an integer or a string out of it by key. Each row goes
 * through the parser first, so the integer test covers both the parsing of the number and its
 * conversion. Input that is refused at either step surfaces as DecodingError.
 */
#include "protocol/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace keyloom;

// Qt's parser hands every number to us as a double-typed value; the integer reader must tell
// whole values that fit in 64 bits from everything else, exactly and without rounding.
TEST(JsonCodingTest, Int64TakesOnlyWholeNumbersInRange)
{
    struct Accepted {
        const char *literal;
        qint64 value;
    };
    const Accepted accepted[] = {
        {"0", 0},
        {"-3", -3},
        {"9007199254740993", 9007199254740993LL}, // beyond 2^53: no rounding through double
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"1.0", 1},     // a whole value, as other JSON readers take it
        {"1e3", 1000},
    };
    for (const Accepted &row : accepted) {
        SCOPED_TRACE(row.literal);
        // The literal is spliced in as raw JSON text, so "1e3" becomes {"n":1e3} and reaches the
        // parser in exactly that spelling.
        const QJsonObject object = Json::parseObject(QByteArray(R"({"n":)") + row.literal + "}");
        EXPECT_EQ(Json::requireInt64(object, QLatin1StringView("n")), row.value);
    }

    // Nothing is coerced: -0.5 does not become 0, true does not become 1, and the row with its own
    // quotes is a string. The value 9223372036854775808 is 2^63, one past the largest qint64, and
    // 1e300 is whole but far out of range.
    for (const char *literal : {"1.7", "-0.5", "true", "false", R"("1")", "[1]", "{}", "9223372036854775808",
                                "18446744073709551615", "1e300"}) {
        SCOPED_TRACE(literal);
        const QJsonObject object = Json::parseObject(QByteArray(R"({"n":)") + literal + "}");
        EXPECT_THROW(Json::requireInt64(object, QLatin1StringView("n")), DecodingError);
    }
    // A null counts as missing, so the required reader throws and the optional one returns no
    // value.
    EXPECT_THROW(Json::requireInt64(Json::parseObject(R"({"n":null})"), QLatin1StringView("n")), DecodingError);
    EXPECT_FALSE(Json::optionalInt64(Json::parseObject(R"({"n":null})"), QLatin1StringView("n")).has_value());
}

// JSON allows U+0000 to U+001F inside a string only escaped; Qt's parser takes them raw.
TEST(JsonCodingTest, RawControlCharactersInsideStringsAreNotJson)
{
    // The first row passes its length, 11, because a QByteArray made from a plain C string would
    // end at the NUL. The last three rows test where a string ends: an escaped quote does not
    // close it, and an escaped backslash does not escape what follows.
    const struct {
        const char *what;
        QByteArray text;
    } refused[] = {
        {"NUL in a value", QByteArray("{\"a\":\"x\0y\"}", 11)},
        {"U+0001 in a value", "{\"a\":\"x\x01y\"}"},
        {"tab in a value", "{\"a\":\"x\ty\"}"},
        {"line feed in a value", "{\"a\":\"x\ny\"}"},
        {"carriage return in a value", "{\"a\":\"x\ry\"}"},
        {"U+001F in a value", "{\"a\":\"x\x1fy\"}"},
        {"in a key", "{\"a\x02\":1}"},
        {"in a nested array", "{\"a\":[\"ok\",{\"b\":\"\x1b[31m\"}]}"},
        {"after an escaped quote", "{\"a\":\"\\\"\x01\"}"},
        {"after an escaped backslash", "{\"a\":\"\\\\\x01\"}"},
        {"after a lone backslash", "{\"a\":\"\\\x01\"}"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(Json::parseObject(row.text), DecodingError);
    }

    // The refusal applies to raw bytes inside strings only. Escaped control characters decode to
    // the real ones, and raw line breaks and tabs between tokens remain ordinary white space.
    const struct {
        const char *what;
        QByteArray text;
        QString value;
    } accepted[] = {
        {"escaped forms", R"({"a":"\u0000\u0001\t\n\r\u001f"})", QString(QChar(0)) + QStringLiteral("\x01\t\n\r\x1f")},
        {"white space between tokens", "{\r\n\t\"a\" :\n \"x\"\n}\n", QStringLiteral("x")},
        {"DEL and non-ASCII are no control characters", "{\"a\":\"\x7f\xc3\xa9\"}", QStringLiteral("\x7f\u00e9")},
        {"quotes and backslashes escaped", R"({"a":"\\\"x\\"})", QStringLiteral("\\\"x\\")},
    };
    for (const auto &row : accepted) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Json::requireString(Json::parseObject(row.text), QLatin1StringView("a")), row.value);
    }
}
