/*
 * Turns random bytes into a short decimal PIN, passing on a failure of the random source as an
 * empty result.
 */
#include "protocol/PINGenerator.h"

#include "protocol/KeyloomService.h"

#include <array>
#include <cstring>

namespace keyloom {

std::optional<QString> PINGenerator::generate(const SecureRandom::Source &source)
{
    std::array<std::byte, sizeof(quint32)> bytes{};
    if (!source(bytes))
        return std::nullopt;
    quint32 value = 0;
    std::memcpy(&value, bytes.data(), bytes.size());
    // For example, 1000042 leaves 42, which becomes "000042".
    return format(value % 1'000'000);
}

QString PINGenerator::format(qint64 value)
{
    return QString::asprintf("%0*lld", KeyloomService::pinLength, static_cast<long long>(value));
}

} // namespace keyloom
