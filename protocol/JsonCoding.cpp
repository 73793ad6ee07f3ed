/*
 * Reads and writes JSON more strictly than Qt does by default. Bytes become an object in
 * parseObject, and the typed readers then take fields out of it by key. A required field that is
 * missing or null throws, an optional one gives nothing, and a value of the wrong type throws in
 * both cases. UUIDs and dates are checked character by character before Qt sees them, so each has
 * one accepted layout.
 */
#include "protocol/JsonCoding.h"

#include <QJsonDocument>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace keyloom {

namespace {

std::string keyText(QLatin1StringView key)
{
    return std::string(key.data(), key.size());
}

// Names the key in the message, as in "slot": missing. Being noreturn, it lets requireUuid and
// requireDate end without a return.
[[noreturn]] void fail(QLatin1StringView key, const char *problem)
{
    throw DecodingError("\"" + keyText(key) + "\": " + problem);
}

bool isAsciiHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// JSON has U+0000 to U+001F inside a string only as escapes, but Qt's parser takes them raw (after a
// backslash too). Outside strings Qt itself refuses every one that is not white space.
bool hasRawControlCharacterInString(QByteArrayView bytes)
{
    bool inString = false;
    for (const char *at = bytes.data(), *end = at + bytes.size(); at < end; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        // Bytes of multi-byte UTF-8 characters are 0x80 or higher, so they match none of these
        // tests and the scan can go byte by byte.
        if (byte < 0x20) {
            if (inString)
                return true;
        } else if (byte == '"') {
            inString = !inString;
        } else if (byte == '\\' && inString) {
            if (++at < end && static_cast<unsigned char>(*at) < 0x20)
                return true;
        }
    }
    return false;
}

// Callers must have checked that the range holds ASCII digits. With at most four of them the value
// cannot overflow.
int digits(const QString &text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = value * 10 + (text.at(i).unicode() - u'0');
    return value;
}

} // namespace

// QUuid::fromString also takes other spellings, such as one in braces, so the 8-4-4-4-12 layout is
// enforced first. Either letter case passes, and the all-zero UUID counts as a valid value.
std::optional<QUuid> UuidText::parse(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? text.at(i) != u'-' : !isAsciiHex(text.at(i)))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString UuidText::format(const QUuid &uuid)
{
    // Qt writes lower case hex; the upper case form is the one used here for output.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> IsoDate::parse(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ssZ, ASCII digits only.
    static constexpr char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    // sizeof counts the closing NUL, so the expected length is 20.
    if (text.size() != qsizetype(sizeof(shape) - 1))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool ok = shape[i] == 'd' ? isAsciiDigit(text.at(i)) : text.at(i) == QLatin1Char(shape[i]);
        if (!ok)
            return std::nullopt;
    }
    const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // The shape alone lets through a 29 February in a common year or an hour of 24. A leap second,
    // written as 60, is refused as well.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

QString IsoDate::format(const QDateTime &date)
{
    // Written digit by digit: every pong carries a date, and QDateTime::toString parses its format
    // string on each call.
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // The buffer below has room for exactly four year digits. An invalid date also takes this way
    // out, and toString gives an empty string for it.
    if (!day.isValid() || day.year() < 0 || day.year() > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    char text[] = "0000-00-00T00:00:00Z";
    // Writes from the right and pads with zeros: put(5, 6, 2) sets text[6] to '6' and text[5] to
    // '0'. The separators already in the buffer stay untouched.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, day.year(), 4);
    put(5, day.month(), 2);
    put(8, day.day(), 2);
    put(11, time.hour(), 2);
    put(14, time.minute(), 2);
    put(17, time.second(), 2);
    // The length leaves out the NUL. Milliseconds are cut off, not rounded.
    return QString::fromLatin1(text, sizeof text - 1);
}

namespace Json {

QJsonObject object(const QJsonValue &value, const char *what)
{
    if (!value.isObject())
        throw DecodingError(std::string(what) + ": expected an object");
    return value.toObject();
}

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError("not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw DecodingError("top level is not an object");
    // Comes after the parse because the scan tells strings apart by counting quotes, which works
    // only on text already known to be well formed.
    if (hasRawControlCharacterInString(bytes))
        throw DecodingError("not JSON: a control character inside a string");
    return document.object();
}

// Null counts as absent, so for the readers below {"iconName": null} is the same as {}.
bool isAbsent(const QJsonObject &object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull() || it->isUndefined();
}

namespace {

// The value of a required key, of whatever type.
QJsonValue present(const QJsonObject &object, QLatin1StringView key)
{
    if (isAbsent(object, key))
        fail(key, "missing");
    return object.value(key);
}

// `require` of the key, or nothing when the key is absent or null.
template <typename Require>
auto unlessAbsent(const QJsonObject &object, QLatin1StringView key, Require require)
    -> std::optional<decltype(require(object, key))>
{
    if (isAbsent(object, key))
        return std::nullopt;
    // A key that is present gets the full check, so an optional field of the wrong type throws
    // instead of passing as absent.
    return require(object, key);
}

} // namespace

QString requireString(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isString())
        fail(key, "expected a string");
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key)
{
    return unlessAbsent(object, key, requireString);
}

qint64 int64(const QJsonValue &value, QLatin1StringView key)
{
    // Qt keeps a number with an exact 64-bit integer value (1, 1.0, 1e3) as an integer;
    // everything else (1.5, an overflow) arrives as a double.
    if (!value.isDouble())
        fail(key, "expected an integer");
    const QVariant variant = value.toVariant();
    // The variant's type shows whether Qt held an integer: 1e3 gives 1000, while 1.5 is a double
    // and is refused, never rounded.
    if (variant.typeId() != QMetaType::LongLong)
        fail(key, "expected an integer");
    return variant.toLongLong();
}

qint64 requireInt64(const QJsonObject &object, QLatin1StringView key)
{
    return int64(present(object, key), key);
}

std::optional<qint64> optionalInt64(const QJsonObject &object, QLatin1StringView key)
{
    return unlessAbsent(object, key, requireInt64);
}

double requireDouble(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = present(object, key);
    // isDouble holds for every JSON number, so a plain 1 is accepted and read as 1.0.
    if (!value.isDouble())
        fail(key, "expected a number");
    return value.toDouble();
}

std::optional<double> optionalDouble(const QJsonObject &object, QLatin1StringView key)
{
    return unlessAbsent(object, key, requireDouble);
}

QUuid requireUuid(const QJsonObject &object, QLatin1StringView key)
{
    if (auto uuid = UuidText::parse(requireString(object, key)))
        return *uuid;
    fail(key, "not a UUID");
}

QDateTime requireDate(const QJsonObject &object, QLatin1StringView key)
{
    if (auto date = IsoDate::parse(requireString(object, key)))
        return *date;
    fail(key, "not an ISO 8601 date");
}

QJsonArray requireArray(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        fail(key, "expected an array");
    return value.toArray();
}

QStringList requireStringList(const QJsonObject &object, QLatin1StringView key)
{
    QStringList list;
    for (const QJsonValue &element : requireArray(object, key)) {
        // One element of another type, null included, fails the whole list. Order and duplicates
        // are kept.
        if (!element.isString())
            fail(key, "expected an array of strings");
        list.append(element.toString());
    }
    return list;
}

std::optional<QStringList> optionalStringList(const QJsonObject &object, QLatin1StringView key)
{
    return unlessAbsent(object, key, requireStringList);
}

// An empty object gives an empty map, distinct from the nothing returned for an absent key. A null
// member is refused, not skipped.
std::optional<QMap<QString, QString>> optionalStringMap(const QJsonObject &object, QLatin1StringView key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        fail(key, "expected an object");
    QMap<QString, QString> map;
    const QJsonObject members = value.toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        if (!it->isString())
            fail(key, "expected string values");
        map.insert(it.key(), it->toString());
    }
    return map;
}

// An empty string is still written, so a reader can tell it from an unset value.
void putOptional(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject &object, QLatin1StringView key, const std::optional<QStringList> &value)
{
    if (value)
        object.insert(key, stringArray(*value));
}

QJsonValue finiteNumber(double value, QLatin1StringView key)
{
    // JSON has no NaN or infinity and Qt would write null in their place, which the readers above
    // treat as a missing key.
    if (!std::isfinite(value))
        throw EncodingError("\"" + keyText(key) + "\": number is not finite");
    return value;
}

QJsonArray stringArray(const QStringList &values)
{
    return QJsonArray::fromStringList(values);
}

QJsonObject stringMap(const QMap<QString, QString> &values)
{
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// True for text that can stand between JSON quotes without escapes: printable ASCII from 0x20 to
// 0x7e except the quote and the backslash. Empty text qualifies; any accented letter does not.
bool isPlainText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    });
}

} // namespace Json
} // namespace keyloom
