#pragma once

#include <QElapsedTimer>
#include <QStringList>

#include <mutex>
#include <optional>

namespace keyloom {

// The running applications of the served decks as last looked up. Pings that come within a moment of
// each other, from one phone or several, share one look instead of each fitting the decks and asking
// about every key again. Thread-safe.
class RunningBundleIdsCache {
public:
    // As old as the scan of running processes that the lookup itself may reuse.
    static constexpr qint64 defaultMaxAgeMs = 100;

    explicit RunningBundleIdsCache(qint64 maxAgeMs = defaultMaxAgeMs);

    // The ids kept for this version of the decks, if they are at most the bound old.
    std::optional<QStringList> fresh(quint64 decksVersion) const;
    void keep(quint64 decksVersion, QStringList ids);

private:
    const qint64 m_maxAgeMs;
    mutable std::mutex m_mutex;
    QElapsedTimer m_age; // monotonic; invalid until something is kept
    quint64 m_decksVersion = 0;
    QStringList m_ids;
};

} // namespace keyloom
