#pragma once

#include "protocol/StringEnum.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace keyloom {

// A JSON text that does not have the shape of the record being read.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that has no JSON form (a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Canonical 36-character UUID text: written upper case, read in either case.
namespace UuidText {
std::optional<QUuid> parse(const QString &text);
QString format(const QUuid &uuid);
} // namespace UuidText

// ISO 8601 internet date-time in UTC with Z and whole seconds.
namespace IsoDate {
std::optional<QDateTime> parse(const QString &text);
QString format(const QDateTime &date);
} // namespace IsoDate

// Strict readers: a required key must be present, not null and of the right JSON type.
// Every failure throws DecodingError naming the key.
namespace Json {

QJsonObject object(const QJsonValue &value, const char *what);
// The one reader of JSON text (frames, the decks file, Shortcut files). Throws DecodingError when
// the bytes are not JSON, a raw control character inside a string included, or hold no object.
QJsonObject parseObject(const QByteArray &bytes);

bool isAbsent(const QJsonObject &object, QLatin1StringView key);

QString requireString(const QJsonObject &object, QLatin1StringView key);
std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key);

// Only a number with an exact 64-bit integer value: 1.5, true, "1" and 2^64 are refused.
qint64 requireInt64(const QJsonObject &object, QLatin1StringView key);
std::optional<qint64> optionalInt64(const QJsonObject &object, QLatin1StringView key);
qint64 int64(const QJsonValue &value, QLatin1StringView key);

double requireDouble(const QJsonObject &object, QLatin1StringView key);
std::optional<double> optionalDouble(const QJsonObject &object, QLatin1StringView key);

QUuid requireUuid(const QJsonObject &object, QLatin1StringView key);
QDateTime requireDate(const QJsonObject &object, QLatin1StringView key);

QStringList requireStringList(const QJsonObject &object, QLatin1StringView key);
std::optional<QStringList> optionalStringList(const QJsonObject &object, QLatin1StringView key);

std::optional<QMap<QString, QString>> optionalStringMap(const QJsonObject &object, QLatin1StringView key);

QJsonArray requireArray(const QJsonObject &object, QLatin1StringView key);

// The required array `key`, each element read by `Record::fromJson`.
template <typename Record>
QList<Record> requireRecords(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonArray array = requireArray(object, key);
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue &element : array)
        records.append(Record::fromJson(element));
    return records;
}

template <typename E>
E requireEnum(const QJsonObject &object, QLatin1StringView key)
{
    const QString raw = requireString(object, key);
    if (auto value = enumFromRaw<E>(raw))
        return *value;
    throw DecodingError("\"" + std::string(key.data(), key.size()) + "\": unknown value \"" + raw.toStdString() + "\"");
}

template <typename E>
std::optional<E> optionalEnum(const QJsonObject &object, QLatin1StringView key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requireEnum<E>(object, key);
}

// Writers: an optional without a value leaves its key out, never null.
void putOptional(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &value);
void putOptional(QJsonObject &object, QLatin1StringView key, const std::optional<QStringList> &value);
QJsonValue finiteNumber(double value, QLatin1StringView key);
QJsonArray stringArray(const QStringList &values);
QJsonObject stringMap(const QMap<QString, QString> &values);

// Each record written by its `toJson`, in order.
template <typename Record>
QJsonArray recordArray(const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &record : records)
        array.append(record.toJson());
    return array;
}

QByteArray compact(const QJsonObject &object);
// Printable ASCII without '"' or '\\': written in JSON as it stands, needing no escape.
bool isPlainText(const QString &text);

} // namespace Json
} // namespace keyloom
