#pragma once

#include "protocol/DeviceToken.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace keyloom {

// The record of a paired phone, identified by `id`.
struct PairedDevice {
    // How `pairedAt` is written: as an ISO 8601 UTC date with whole seconds (like every date on the wire),
    // or as a JSON number of seconds since 2001-01-01T00:00:00Z (the paired-device store's form,
    // which keeps milliseconds).
    enum class DateForm { iso8601, secondsSince2001 };

    QUuid id;
    QString name;
    DeviceToken token;
    QDateTime pairedAt;

    bool operator==(const PairedDevice &) const = default;

    // Throws EncodingError when `pairedAt` is not a valid date.
    QJsonObject toJson(DateForm form) const;
    // Throws DecodingError.
    static PairedDevice fromJson(const QJsonValue &json, DateForm form);

    // A whole list as a JSON array, in the store's form unless told otherwise.
    static QJsonArray toJsonArray(const QList<PairedDevice> &devices, DateForm form = DateForm::secondsSince2001);
    static QList<PairedDevice> fromJsonArray(const QJsonValue &json, DateForm form = DateForm::secondsSince2001);
};

} // namespace keyloom
