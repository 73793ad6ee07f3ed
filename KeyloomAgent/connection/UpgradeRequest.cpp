/*
 * Finds where a buffered HTTP request head ends and splits that head into name and value pairs.
 * Parsing moves views over the caller's bytes; only the resulting strings are copies, so they
 * outlive the buffer.
 */
#include "KeyloomAgent/connection/UpgradeRequest.h"

#include <QString>

#include <utility>

namespace keyloom {

namespace {

constexpr QByteArrayView endOfHead("\r\n\r\n");

bool isOptionalWhitespace(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && isOptionalWhitespace(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && isOptionalWhitespace(bytes.back()))
        bytes.chop(1);
    return bytes;
}

} // namespace

std::optional<qsizetype> UpgradeRequest::headLength(QByteArrayView received)
{
    const qsizetype end = received.indexOf(endOfHead);
    if (end < 0)
        return std::nullopt;
    // For "GET / HTTP/1.1\r\n\r\n" the match is at 14 and the length is 18.
    return end + endOfHead.size();
}

QList<WebSocketAuth::Header> UpgradeRequest::headers(QByteArrayView head)
{
    QList<WebSocketAuth::Header> fields;
    bool requestLine = true;
    while (!head.isEmpty()) {
        qsizetype lineEnd = head.indexOf(QByteArrayView("\r\n"));
        const QByteArrayView line = lineEnd < 0 ? head : head.first(lineEnd);
        head = lineEnd < 0 ? QByteArrayView() : head.sliced(lineEnd + 2);
        if (std::exchange(requestLine, false))
            continue;
        if (line.isEmpty())
            break;
        // The first colon splits the line, so "Host: a:80" keeps "a:80" as its value. A colon at
        // index 0 would leave an empty name, and that line is skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        fields.append({QString::fromLatin1(name), QString::fromLatin1(value)});
    }
    return fields;
}

} // namespace keyloom
