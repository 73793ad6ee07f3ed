/*
 * Converts paired-device records to and from JSON, one at a time or as a list. The list functions
 * call the single-record ones, which leave the date to two helpers; writer and reader must be
 * given the same DateForm, because the form is not stored in the JSON. Reading is strict and
 * throws at the first bad field.
 */
#include "protocol/PairedDevice.h"

#include "protocol/JsonCoding.h"

#include <cmath>

namespace keyloom {

namespace {

constexpr QLatin1StringView idKey("id");
constexpr QLatin1StringView nameKey("name");
constexpr QLatin1StringView tokenKey("token");
constexpr QLatin1StringView pairedAtKey("pairedAt");

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceMSecs = 978307200000;
// Beyond this a stored number is no date we could have written, and its conversion would overflow.
constexpr double maxAbsSeconds = 9e15;

QJsonValue dateToJson(const QDateTime &date, PairedDevice::DateForm form)
{
    if (!date.isValid())
        throw EncodingError("\"pairedAt\": not a valid date");
    if (form == PairedDevice::DateForm::iso8601)
        return IsoDate::format(date);
    // The subtraction is done in whole milliseconds, so it is exact: 1.5 s after the reference is
    // 978307201500 - 978307200000 = 1500, written as 1.5.
    return double(date.toMSecsSinceEpoch() - referenceMSecs) / 1000.0;
}

QDateTime dateFromJson(const QJsonObject &object, PairedDevice::DateForm form)
{
    if (form == PairedDevice::DateForm::iso8601)
        return Json::requireDate(object, pairedAtKey);
    const double seconds = Json::requireDouble(object, pairedAtKey);
    // The limit must be tested before llround: 9e15 s gives 9e18 ms, which still fits qint64
    // (about 9.22e18) after the reference is added. NaN would pass the comparison, hence isfinite.
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxAbsSeconds)
        throw DecodingError("\"pairedAt\": date out of range");
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceMSecs, Qt::UTC);
    if (!date.isValid())
        throw DecodingError("\"pairedAt\": date out of range");
    return date;
}

} // namespace

QJsonObject PairedDevice::toJson(DateForm form) const
{
    return QJsonObject{
        {idKey, UuidText::format(id)},
        {nameKey, name},
        {tokenKey, token.toJson()},
        {pairedAtKey, dateToJson(pairedAt, form)},
    };
}

PairedDevice PairedDevice::fromJson(const QJsonValue &json, DateForm form)
{
    const QJsonObject object = Json::object(json, "PairedDevice");
    if (Json::isAbsent(object, tokenKey))
        throw DecodingError("\"token\": missing");
    return PairedDevice{
        Json::requireUuid(object, idKey),
        Json::requireString(object, nameKey),
        DeviceToken::fromJson(object.value(tokenKey)),
        dateFromJson(object, form),
    };
}

QJsonArray PairedDevice::toJsonArray(const QList<PairedDevice> &devices, DateForm form)
{
    QJsonArray array;
    for (const PairedDevice &device : devices)
        array.append(device.toJson(form));
    return array;
}

QList<PairedDevice> PairedDevice::fromJsonArray(const QJsonValue &json, DateForm form)
{
    // toArray() on a non-array gives an empty array, which would read as no paired devices.
    if (!json.isArray())
        throw DecodingError("paired devices: expected an array");
    QList<PairedDevice> devices;
    // One bad element throws, and the devices read before it are dropped.
    for (const QJsonValue &element : json.toArray())
        devices.append(fromJson(element, form));
    return devices;
}

} // namespace keyloom
