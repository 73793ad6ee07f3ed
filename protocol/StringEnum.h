#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace keyloom {

// A closed set of names backed by the strings that go on the wire or into files.
// Each enum E provides `constexpr auto rawValues(E)` via an overload of enumTable(E{}),
// returning an array of {case, raw string} pairs in declaration order.
template <typename E, std::size_t N>
using EnumTable = std::array<std::pair<E, const char *>, N>;

template <typename E>
QString rawValue(E value)
{
    for (const auto &[candidate, raw] : enumTable(E{})) {
        if (candidate == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

// Exact, case-sensitive match; anything else is no case.
template <typename E>
std::optional<E> enumFromRaw(const QString &raw)
{
    for (const auto &[candidate, text] : enumTable(E{})) {
        if (raw == QLatin1String(text))
            return candidate;
    }
    return std::nullopt;
}

template <typename E>
constexpr auto allCases()
{
    constexpr auto table = enumTable(E{});
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].first;
    return cases;
}

} // namespace keyloom
