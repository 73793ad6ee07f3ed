#include "protocol/PairingQRPayload.h"

#include "protocol/JsonCoding.h"
#include "protocol/KeyloomService.h"
#include "protocol/StrictUtf8.h"

#include <QHash>
#include <QList>

#include <limits>
#include <utility>

namespace keyloom {

namespace {

constexpr QLatin1StringView versionKey("version");
constexpr QLatin1StringView macNameKey("macName");
constexpr QLatin1StringView codeKey("code");

// --- Writing -------------------------------------------------------------------------------------------------

bool isWellFormedUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Only the unreserved characters stay as they are; everything else, "&", "=", "#", "%", the space and
// every UTF-8 byte outside ASCII included, becomes %XX in upper-case hex.
std::optional<QString> queryValue(const QString &text)
{
    if (!isWellFormedUtf16(text))
        return std::nullopt;
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// --- Reading -------------------------------------------------------------------------------------------------

bool isAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(char16_t c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(char16_t c)
{
    return QStringView(u"!$&'()*+,;=").contains(QChar(c));
}

// Unreserved characters, sub-delimiters, well-formed %XX escapes and the `extra` characters, nothing else:
// a raw blank, a raw non-ASCII character or a broken escape make the text no URL.
bool isValidComponent(QStringView part, QStringView extra)
{
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part.at(i).unicode();
        if (c == u'%') {
            if (i + 2 >= part.size() || !isHex(part.at(i + 1).unicode()) || !isHex(part.at(i + 2).unicode()))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !extra.contains(QChar(c))) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(QStringView scheme)
{
    if (scheme.isEmpty() || !isAlpha(scheme.front().unicode()))
        return false;
    for (QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!isAlpha(u) && !isDigit(u) && u != u'+' && u != u'-' && u != u'.')
            return false;
    }
    return true;
}

struct UrlParts {
    QStringView scheme;
    QStringView host; // as written, not decoded
    std::optional<QStringView> query;
};

// scheme "://" [userinfo "@"] host [":" port] path ["?" query] ["#" fragment]; a URL without an authority has
// no host and is refused here.
std::optional<UrlParts> splitUrl(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = text.first(colon);
    if (!isValidScheme(parts.scheme))
        return std::nullopt;

    QStringView rest = text.sliced(colon + 1);
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.sliced(2);

    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && !QStringView(u"/?#").contains(rest.at(authorityEnd)))
        ++authorityEnd;
    QStringView authority = rest.first(authorityEnd);
    rest = rest.sliced(authorityEnd);

    if (const qsizetype at = authority.indexOf(u'@'); at >= 0) {
        if (!isValidComponent(authority.first(at), u":"))
            return std::nullopt;
        authority = authority.sliced(at + 1);
    }
    QStringView host = authority;
    if (const qsizetype portColon = authority.indexOf(u':'); portColon >= 0) {
        host = authority.first(portColon);
        for (QChar c : authority.sliced(portColon + 1)) {
            if (!isDigit(c.unicode()))
                return std::nullopt;
        }
    }
    // An IP literal is never the pairing host, so only a registered name is read.
    if (host.isEmpty() || !isValidComponent(host, u""))
        return std::nullopt;
    parts.host = host;

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        if (!isValidComponent(rest.sliced(hash + 1), u":@/?"))
            return std::nullopt;
        rest = rest.first(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.sliced(question + 1);
        if (!isValidComponent(*parts.query, u":@/?"))
            return std::nullopt;
        rest = rest.first(question);
    }
    if (!isValidComponent(rest, u":@/"))
        return std::nullopt;
    return parts;
}

// %XX escapes to UTF-8 bytes to text; bytes that are not UTF-8 give none. A leading BOM is kept as written.
std::optional<QString> percentDecoded(QStringView text)
{
    return strictUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

// The query items that have a value, decoded; none when an item does not decode or a name repeats.
std::optional<QHash<QString, QString>> valuedQueryItems(QStringView query)
{
    QHash<QString, QString> items;
    for (QStringView item : query.tokenize(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            continue;
        const std::optional<QString> name = percentDecoded(item.first(equals));
        const std::optional<QString> value = percentDecoded(item.sliced(equals + 1));
        if (!name || !value || items.contains(*name))
            return std::nullopt;
        items.insert(*name, *value);
    }
    return items;
}

// An optional sign, then one or more ASCII digits, within 64 bits.
std::optional<qint64> decimalInt64(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (QChar c : text) {
        if (!isDigit(c.unicode()))
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == min)
        return std::nullopt;
    return -value;
}

} // namespace

PairingQRPayload::PairingQRPayload(QString macName, QString code, qint64 version)
    : version(version), macName(std::move(macName)), code(std::move(code))
{
}

std::optional<QString> PairingQRPayload::url() const
{
    const std::optional<QString> name = queryValue(macName);
    const std::optional<QString> codeText = queryValue(code);
    if (!name || !codeText)
        return std::nullopt;
    QString text;
    text += KeyloomService::qrScheme;
    text += QLatin1StringView("://");
    text += KeyloomService::qrHost;
    text += QLatin1StringView("?v=") + QString::number(version);
    text += QLatin1StringView("&name=") + *name;
    text += QLatin1StringView("&code=") + *codeText;
    return text;
}

std::optional<PairingQRPayload> PairingQRPayload::fromString(const QString &text)
{
    // QChar::isSpace is the Unicode white space and line breaks.
    const QString trimmed = text.trimmed();
    const std::optional<UrlParts> parts = splitUrl(trimmed);
    if (!parts || parts->scheme != KeyloomService::qrScheme || parts->host != KeyloomService::qrHost || !parts->query)
        return std::nullopt;
    const std::optional<QHash<QString, QString>> items = valuedQueryItems(*parts->query);
    if (!items)
        return std::nullopt;
    const auto v = items->constFind(QStringLiteral("v"));
    const auto name = items->constFind(QStringLiteral("name"));
    const auto code = items->constFind(QStringLiteral("code"));
    if (v == items->constEnd() || name == items->constEnd() || code == items->constEnd())
        return std::nullopt;
    const std::optional<qint64> version = decimalInt64(*v);
    if (!version || name->isEmpty() || code->isEmpty())
        return std::nullopt;
    return PairingQRPayload(*name, *code, *version);
}

QJsonObject PairingQRPayload::toJson() const
{
    return QJsonObject{{versionKey, version}, {macNameKey, macName}, {codeKey, code}};
}

PairingQRPayload PairingQRPayload::fromJson(const QJsonValue &json)
{
    const QJsonObject object = Json::object(json, "PairingQRPayload");
    const qint64 version = Json::requireInt64(object, versionKey);
    return PairingQRPayload(Json::requireString(object, macNameKey), Json::requireString(object, codeKey), version);
}

} // namespace keyloom
