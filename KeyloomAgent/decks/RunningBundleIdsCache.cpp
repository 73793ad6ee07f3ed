/*
 * Holds one list of ids with its decks version and its age, all guarded by one mutex.
 */
#include "KeyloomAgent/decks/RunningBundleIdsCache.h"

#include <utility>

namespace keyloom {

RunningBundleIdsCache::RunningBundleIdsCache(qint64 maxAgeMs)
    : m_maxAgeMs(maxAgeMs)
{
}

std::optional<QStringList> RunningBundleIdsCache::fresh(quint64 decksVersion) const
{
    const std::lock_guard lock(m_mutex);
    // ">=": a bound of 0 keeps nothing, also within the same millisecond.
    if (!m_age.isValid() || m_decksVersion != decksVersion || m_age.elapsed() >= m_maxAgeMs)
        return std::nullopt;
    return m_ids;
}

void RunningBundleIdsCache::keep(quint64 decksVersion, QStringList ids)
{
    const std::lock_guard lock(m_mutex);
    m_decksVersion = decksVersion;
    m_ids = std::move(ids);
    // Only keeping restarts the age, reading does not: with a bound of 100, ids are served at 99
    // ms and refused at 100 ms.
    m_age.start();
}

} // namespace keyloom
