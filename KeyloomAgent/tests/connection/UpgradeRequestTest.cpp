/*
 * Feeds literal request bytes to the functions that read a WebSocket upgrade request and compares
 * what comes back. One test measures where the head ends, the next splits a head into header
 * fields, and the last passes such fields on to the token lookup. No socket is opened; the tests
 * work on byte arrays alone.
 */
#include "KeyloomAgent/connection/UpgradeRequest.h"

#include <gtest/gtest.h>

using namespace keyloom;
using Headers = QList<WebSocketAuth::Header>;

namespace {

// Both strings go through Latin-1, so the byte e9 in an expected value becomes the single
// character U+00E9.
Headers h(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    Headers headers;
    for (const auto &[name, value] : fields)
        headers.append({QString::fromLatin1(name), QString::fromLatin1(value)});
    return headers;
}

} // namespace

TEST(UpgradeRequestTest, HeadEndsAtTheFirstBlankLine)
{
    EXPECT_EQ(UpgradeRequest::headLength("GET / HTTP/1.1\r\nHost: a\r\n"), std::nullopt);
    // Three of the four closing bytes have arrived, so the length is still unknown.
    EXPECT_EQ(UpgradeRequest::headLength("GET / HTTP/1.1\r\nHost: a\r\n\r"), std::nullopt);
    // 16 bytes of request line, 9 of Host line and 2 of blank line make 27: the length counts the
    // blank line itself.
    EXPECT_EQ(UpgradeRequest::headLength("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), 27);
    // A frame sent right behind the head is not part of it.
    EXPECT_EQ(UpgradeRequest::headLength("GET / HTTP/1.1\r\n\r\n\x81\x80xxxx"), 18);
}

TEST(UpgradeRequestTest, HeadersKeepRequestOrderRepeatsAndSpelling)
{
    struct Case {
        const char *name;
        QByteArray head;
        Headers expected;
    };
    const Case cases[] = {
        {"repeats kept in order", "GET / HTTP/1.1\r\nX-Keyloom-Token: first\r\nx-keyloom-token: second\r\n\r\n",
         h({{"X-Keyloom-Token", "first"}, {"x-keyloom-token", "second"}})},
        {"empty value", "GET / HTTP/1.1\r\nX-Keyloom-Token:\r\nHost: a\r\n\r\n",
         h({{"X-Keyloom-Token", ""}, {"Host", "a"}})},
        {"spaces and tabs around the value", "GET / HTTP/1.1\r\nX-Keyloom-Token: \t abc def \t\r\n\r\n",
         h({{"X-Keyloom-Token", "abc def"}})},
        {"colon inside the value", "GET / HTTP/1.1\r\nHost: 127.0.0.1:9847\r\n\r\n", h({{"Host", "127.0.0.1:9847"}})},
        {"line without a colon or name skipped", "GET / HTTP/1.1\r\nnonsense\r\n: nameless\r\nA: 1\r\n\r\n",
         h({{"A", "1"}})},
        {"nothing after the blank line", "GET / HTTP/1.1\r\nA: 1\r\n\r\nB: 2\r\n", h({{"A", "1"}})},
        {"bytes read as Latin-1", "GET / HTTP/1.1\r\nX-Name: caf\xe9\r\n\r\n", h({{"X-Name", "caf\xe9"}})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpgradeRequest::headers(c.head), c.expected) << c.name;
}

TEST(UpgradeRequestTest, TokenIsTheFirstTokenHeaderInAnyCase)
{
    // The token comes second to Host, and the two token values differ, so taking the last match
    // would show.
    const QByteArray head = "GET / HTTP/1.1\r\nHost: a\r\nx-KEYLOOM-token: first\r\nX-Keyloom-Token: second\r\n\r\n";
    EXPECT_EQ(WebSocketAuth::token(UpgradeRequest::headers(head)), QStringLiteral("first"));
}
