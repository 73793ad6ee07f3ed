#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace keyloom {

// The secret a paired phone presents in the token header. Its JSON form is {"value": ...}, never a bare string.
struct DeviceToken {
    QString value;

    bool operator==(const DeviceToken &) const = default;

    QJsonObject toJson() const;
    // Throws DecodingError.
    static DeviceToken fromJson(const QJsonValue &json);
};

size_t qHash(const DeviceToken &token, size_t seed = 0) noexcept;

} // namespace keyloom
