/*
 * Carries a token to and from a JSON object with one string member.
 */
#include "protocol/DeviceToken.h"

#include "protocol/JsonCoding.h"

#include <QHashFunctions>

namespace keyloom {

namespace {
constexpr QLatin1StringView valueKey("value");
}

QJsonObject DeviceToken::toJson() const
{
    return QJsonObject{{valueKey, value}};
}

DeviceToken DeviceToken::fromJson(const QJsonValue &json)
{
    return DeviceToken{Json::requireString(Json::object(json, "DeviceToken"), valueKey)};
}

size_t qHash(const DeviceToken &token, size_t seed) noexcept
{
    // Hashes the same field that equality compares, so equal tokens get equal hashes in Qt
    // containers.
    return qHash(token.value, seed);
}

} // namespace keyloom
