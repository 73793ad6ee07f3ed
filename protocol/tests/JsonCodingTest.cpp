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
        const QJsonObject object = Json::parseObject(QByteArray(R"({"n":)") + row.literal + "}");
        EXPECT_EQ(Json::requireInt64(object, QLatin1StringView("n")), row.value);
    }

    for (const char *literal : {"1.7", "-0.5", "true", "false", R"("1")", "[1]", "{}", "9223372036854775808",
                                "18446744073709551615", "1e300"}) {
        SCOPED_TRACE(literal);
        const QJsonObject object = Json::parseObject(QByteArray(R"({"n":)") + literal + "}");
        EXPECT_THROW(Json::requireInt64(object, QLatin1StringView("n")), DecodingError);
    }
    EXPECT_THROW(Json::requireInt64(Json::parseObject(R"({"n":null})"), QLatin1StringView("n")), DecodingError);
    EXPECT_FALSE(Json::optionalInt64(Json::parseObject(R"({"n":null})"), QLatin1StringView("n")).has_value());
}
