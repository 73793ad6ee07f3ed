/*
 * Tests the rules around pairing that need no connection: counting wrong PINs up to a lockout,
 * making PINs and codes, comparing secrets and finding the token among request headers.
 * PairingEngine keeps one number, the failed attempts, so a row can start from any state by
 * setting it. The generators take a random source as an argument; fixed sources make their output
 * predictable, and a failing one must give no value at all. Tests without such a source draw from
 * the real one and check only the shape of the result.
 */
#include "protocol/PINGenerator.h"
#include "protocol/PairingCodeGenerator.h"
#include "protocol/PairingEngine.h"
#include "protocol/PairingSecret.h"
#include "protocol/SecureRandom.h"
#include "protocol/WebSocketAuth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using namespace keyloom;
using Result = PairingEngine::PINCheckResult;

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace keyloom {
void PrintTo(const PairingEngine::PINCheckResult &result, std::ostream *os)
{
    // Indexed by the numeric value of kind, so the names must stand in the order of the
    // enumerators. A new or moved case needs the same change here.
    static const char *const names[] = {"invalidPIN", "accepted", "lockout"};
    *os << names[result.kind];
    // For the other kinds the count plays no part in equality, so printing it would suggest a
    // difference that is none.
    if (result.kind == Result::invalidPIN)
        *os << "(" << result.remainingAttempts << ")";
}
} // namespace keyloom

namespace {

const Result kAccepted{Result::accepted};
const Result kLockout{Result::lockout};

// The count is the one after the failure at hand: a first wrong PIN gives invalid(4), not
// invalid(5).
Result invalid(qint64 remaining)
{
    return {Result::invalidPIN, remaining};
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The lambda copies the byte, so the source may outlive this call. Returning true reports the
// buffer as filled.
SecureRandom::Source constantSource(std::byte value)
{
    return [value](std::span<std::byte> buffer) {
        std::fill(buffer.begin(), buffer.end(), value);
        return true;
    };
}

// Leaves the buffer as it is and reports failure. A generator that ignored the result would turn
// leftover memory into a PIN or code.
bool failingSource(std::span<std::byte>)
{
    return false;
}

} // namespace

TEST(PairingRulesTest, ChecksAPIN)
{
    struct Row {
        const char *name;
        qint64 failedBefore;
        QString entered;
        QString expected;
        Result result;
        qint64 failedAfter;
    };
    const QString pin = QStringLiteral("482915");
    // Six digits outside the BMP. Each takes two UTF-16 units, so the size of this string is 12
    // and a format check by QString::size() would refuse it.
    const QString mathDigits = text("\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2\U0001D7D3");
    // A lockout is decided before the PIN is looked at: from 5 or 9 failures even the right PIN
    // gives lockout, and the count stays. Otherwise a match resets the count to 0 and a mismatch
    // adds one. From 2 failures the next makes 3 and leaves 5 - 3 = 2; from 4 it makes 5, which is
    // the lockout itself and not invalid(0). Digits of other scripts do not match their ASCII
    // counterparts, as no normalisation takes place.
    const Row rows[] = {
        {"right PIN", 0, pin, pin, kAccepted, 0},
        {"right PIN after four failures", 4, pin, pin, kAccepted, 0},
        {"five digits", 0, QStringLiteral("48291"), pin, invalid(4), 1},
        {"seven digits", 0, QStringLiteral("4829150"), pin, invalid(4), 1},
        {"last digit a letter", 0, QStringLiteral("48291a"), pin, invalid(4), 1},
        {"last digit differs", 0, QStringLiteral("482916"), pin, invalid(4), 1},
        {"empty", 2, QString(), pin, invalid(2), 3},
        {"surrounded by blanks", 0, QStringLiteral(" 482915 "), pin, invalid(4), 1},
        {"Arabic-Indic digits", 0, text("\u0664\u0668\u0662\u0669\u0661\u0665"), pin, invalid(4), 1},
        {"full-width digits", 0, text("\uFF14\uFF18\uFF12\uFF19\uFF11\uFF15"), pin, invalid(4), 1},
        {"combining mark on a digit", 0, text("48291" "5\u0301"), pin, invalid(4), 1},
        // Equal to the expected text, so only the format tests decide.
        {"digit with a combining mark is one numeric character", 0, text("12345" "6\u20E3"), text("12345" "6\u20E3"),
         kAccepted, 0},
        {"digits outside the BMP are numeric characters", 0, mathDigits, mathDigits, kAccepted, 0},
        {"equal but seven characters", 0, QStringLiteral("1234567"), QStringLiteral("1234567"), invalid(4), 1},
        {"equal but not numeric", 0, QStringLiteral("12345a"), QStringLiteral("12345a"), invalid(4), 1},
        {"fifth failure", 4, QStringLiteral("000000"), pin, kLockout, 5},
        {"locked out, right PIN", 5, pin, pin, kLockout, 5},
        {"locked out beyond the limit", 9, pin, pin, kLockout, 9},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PairingEngine engine{row.failedBefore};
        EXPECT_EQ(engine.checkPIN(row.entered, row.expected), row.result);
        EXPECT_EQ(engine.failedAttempts, row.failedAfter);
    }
}

TEST(PairingRulesTest, LockoutLastsUntilReset)
{
    const QString pin = QStringLiteral("123456");
    PairingEngine engine;
    for (qint64 remaining : {4, 3, 2, 1})
        EXPECT_EQ(engine.checkPIN(QStringLiteral("654321"), pin), invalid(remaining));
    // Four failures leave one attempt, so the engine is still open.
    EXPECT_FALSE(engine.isLockedOut());
    // Malformed input counts like a wrong PIN: "x" is the fifth failure and closes the engine.
    EXPECT_EQ(engine.checkPIN(QStringLiteral("x"), pin), kLockout);
    EXPECT_TRUE(engine.isLockedOut());
    // The right PIN neither opens a locked engine nor adds to the count, which is still 5 on the
    // next line.
    EXPECT_EQ(engine.checkPIN(pin, pin), kLockout);
    EXPECT_EQ(engine.failedAttempts, 5);

    // After a reset the engine equals a fresh one, so nothing of the lockout may remain in it.
    engine.reset();
    EXPECT_EQ(engine, PairingEngine{});
    EXPECT_EQ(engine.checkPIN(pin, pin), kAccepted);
}

TEST(PairingRulesTest, RemainingAttemptsAndLockout)
{
    struct Row {
        qint64 failed;
        qint64 remaining;
        bool lockedOut;
    };
    // The remainder stops at zero: 12 failures give 0 and not -7.
    const Row rows[] = {{0, 5, false}, {1, 4, false}, {4, 1, false}, {5, 0, true}, {12, 0, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.failed);
        const PairingEngine engine{row.failed};
        EXPECT_EQ(engine.remainingAttempts(), row.remaining);
        EXPECT_EQ(engine.isLockedOut(), row.lockedOut);
    }
}

TEST(PairingRulesTest, CheckResultsCompareByCaseAndCount)
{
    EXPECT_EQ(invalid(3), invalid(3));
    EXPECT_NE(invalid(3), invalid(2));
    // Both mean that no attempt is left, yet they are different answers and must not compare
    // equal.
    EXPECT_NE(invalid(0), kLockout);
    EXPECT_NE(kAccepted, kLockout);
    // The count belongs to invalidPIN only.
    EXPECT_EQ((Result{Result::lockout, 2}), kLockout);
}

TEST(PairingRulesTest, FormatsPINs)
{
    // Six is a minimum width and not a limit: 1000000 keeps its seven digits. Whoever calls format
    // must bring the value below a million first.
    const std::pair<qint64, const char *> rows[] = {
        {0, "000000"}, {7, "000007"}, {42, "000042"}, {999999, "999999"}, {1000000, "1000000"},
    };
    for (const auto &[value, expected] : rows)
        EXPECT_EQ(PINGenerator::format(value), QLatin1StringView(expected)) << value;
}

TEST(PairingRulesTest, GeneratesPINs)
{
    for (int i = 0; i < 32; ++i) {
        const std::optional<QString> pin = PINGenerator::generate();
        ASSERT_TRUE(pin);
        ASSERT_EQ(pin->size(), 6) << pin->toStdString();
        // Compares with '0' to '9' directly, because QChar::isDigit would also accept the decimal
        // digits of other scripts.
        EXPECT_TRUE(std::all_of(pin->begin(), pin->end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            << pin->toStdString();
    }
    // The remainder of the random value itself: 2^32 - 1 mod 1,000,000.
    EXPECT_EQ(PINGenerator::generate(constantSource(std::byte{0xFF})), QStringLiteral("967295"));
    // A small value must keep its leading zeros, so 0 gives six digits and not one.
    EXPECT_EQ(PINGenerator::generate(constantSource(std::byte{0x00})), QStringLiteral("000000"));
    EXPECT_EQ(PINGenerator::generate(failingSource), std::nullopt);
}

TEST(PairingRulesTest, GeneratesPairingCodes)
{
    for (int i = 0; i < 32; ++i) {
        const std::optional<QString> code = PairingCodeGenerator::generate();
        ASSERT_TRUE(code);
        // 32 bytes are 256 bits; at six bits a character that takes 43 characters, with the
        // padding sign left out.
        ASSERT_EQ(code->size(), 43) << code->toStdString();
        for (QChar c : *code) {
            const char16_t u = c.unicode();
            EXPECT_TRUE((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
                        || u == u'_')
                << code->toStdString();
        }
        // Without the abort flag Qt skips characters that are not Base64, and a damaged code could
        // still decode.
        const auto decoded = QByteArray::fromBase64Encoding(
            code->toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded.decoded.size(), 32);
    }

    // 0xFB 0xEF 0xBE is "++++" and 0xFF 0xFF is "//8=" in standard Base64.
    const SecureRandom::Source pattern = [](std::span<std::byte> buffer) {
        // Refuses other sizes, so the test passes only if the generator asks for its 32 bytes in
        // one piece.
        if (buffer.size() != 32)
            return false;
        const std::byte triple[] = {std::byte{0xFB}, std::byte{0xEF}, std::byte{0xBE}};
        for (std::size_t i = 0; i < 30; ++i)
            buffer[i] = triple[i % 3];
        buffer[30] = buffer[31] = std::byte{0xFF};
        return true;
    };
    // The first 30 bytes are ten triples, each giving four times the value 62, hence 40 dashes.
    // The last two bytes leave 16 bits: 63, 63 and 1111 filled up with two zero bits, which is 60.
    // In the URL alphabet these are '_', '_' and '8'.
    EXPECT_EQ(PairingCodeGenerator::generate(pattern), QString(40, u'-') + QStringLiteral("__8"));
    EXPECT_EQ(PairingCodeGenerator::generate(failingSource), std::nullopt);
}

TEST(PairingRulesTest, SecureRandomFillsLargeBuffers)
{
    // Some system sources cap a single request, getentropy for one at 256 bytes, so a megabyte
    // takes more than one call there.
    std::vector<std::byte> buffer(1 << 20);
    ASSERT_TRUE(SecureRandom::fill(buffer));
    // A megabyte of zeros from a working source does not happen; it would mean the buffer was left alone.
    EXPECT_TRUE(std::any_of(buffer.begin(), buffer.end(), [](std::byte b) { return b != std::byte{0}; }));
    // Nothing to fill counts as success, not as a failed source.
    EXPECT_TRUE(SecureRandom::fill({}));
}

TEST(PairingRulesTest, MatchesSecrets)
{
    struct Row {
        const char *a;
        const char *b;
        bool match;
    };
    // Comparison is by UTF-8 bytes without normalisation: é is C3 A9, while e with a combining
    // accent is 65 CC 81. A prefix must fail whichever side is the shorter, hence both orders of
    // "abc" and "abcd".
    const Row rows[] = {
        {"q3-_Zx0aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789", "q3-_Zx0aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789", true},
        {"", "", true},
        {"\u00e9", "\u00e9", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"abcd", "abce", false},
        {"abcd", "Abcd", false},
        {"", "a", false},
        {"\u00e9", "ab", false},       // same byte length, different bytes
        {"\u00e9", "e", false},        // same UTF-16 length, different byte length
        {"\u00e9", "e\u0301", false},  // canonically equivalent, different bytes
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(PairingSecret::matches(text(row.a), text(row.b)), row.match);
    }
}

TEST(PairingRulesTest, FindsTheTokenHeader)
{
    using Headers = QList<WebSocketAuth::Header>;
    auto h = [](const char *name, const char *value) { return WebSocketAuth::Header{text(name), text(value)}; };
    struct Row {
        const char *name;
        Headers headers;
        std::optional<QString> token;
    };
    // The first matching name wins. Case is folded for ASCII only: U+212A, the Kelvin sign,
    // becomes 'k' under Unicode folding, so a Unicode-aware comparison would accept the
    // look-alike. Names must match in full, with no trimming of the blank at the end, and the
    // value is handed over with its blanks kept.
    const Row rows[] = {
        {"first one counts, case ignored", {h("x-keyloom-token", "A"), h("X-Keyloom-Token", "B")}, QStringLiteral("A")},
        {"after other headers", {h("Host", "x"), h("Upgrade", "websocket"), h("X-KEYLOOM-TOKEN", "T")},
         QStringLiteral("T")},
        {"empty value", {h("X-Keyloom-Token", "")}, QString()},
        {"value unchanged", {h("X-Keyloom-Token", " t\u00e9 ")}, text(" t\u00e9 ")},
        {"no such header", {h("Host", "x"), h("X-Keyloom-Tokens", "A"), h("X-Keyloom-Token ", "B")}, std::nullopt},
        {"non-ASCII look-alike", {h("X-\u212Aeyloom-Token", "A")}, std::nullopt},
        {"no headers", {}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WebSocketAuth::token(row.headers), row.token);
    }
}
