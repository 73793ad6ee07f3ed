#pragma once

#include "KeyloomAgent/connection/ConnectionLimits.h"

#include <QHostAddress>
#include <QList>

#include <optional>
#include <vector>

namespace keyloom {

class PhoneConnection;

// The places phone connections hold, by pool, oldest first: handshakes until their token is judged,
// then the paired phone's pool or the pool of connections without the paired token. Places are never
// refused to handshakes or to the paired phone: an older holder gives way, and the caller closes it.
// Shared by every listener of one service, so a restart does not reset the counts. Main thread only;
// the connections are only compared, never used.
class ConnectionSlots {
public:
    enum class Pool { handshake, paired, unpaired };

    explicit ConnectionSlots(const ConnectionLimits &limits) : m_limits(limits) {}
    // Holders above a lowered limit stay until newcomers make them give way (or they end).
    void setLimits(const ConnectionLimits &limits) { m_limits = limits; }

    // Gives a new handshake from `source` a place. Returns the handshakes that lost theirs for it: the
    // oldest from the same source while that source has its share, else the oldest of all while the
    // budget is full.
    QList<PhoneConnection *> admitHandshake(PhoneConnection *connection, const QHostAddress &source);
    // Moves a handshake into the paired pool; returns the pool's oldest holders that gave way.
    QList<PhoneConnection *> admitPaired(PhoneConnection *connection);
    // Moves a handshake into the unpaired pool; false when that pool is full (the connection then holds nothing).
    bool admitUnpaired(PhoneConnection *connection);
    // Gives the connection's place up, if it holds one.
    void release(const PhoneConnection *connection);

    std::optional<Pool> poolOf(const PhoneConnection *connection) const;
    int count(Pool pool) const;
    int total() const { return int(m_entries.size()); }

private:
    struct Entry {
        PhoneConnection *connection;
        Pool pool;
        QHostAddress source;
    };

    // The oldest holders of `pool` (and of `source`, when given) over `limit`, removed, oldest first.
    QList<PhoneConnection *> evictOver(Pool pool, int limit, const QHostAddress *source = nullptr);
    std::vector<Entry>::iterator find(const PhoneConnection *connection);

    ConnectionLimits m_limits;
    std::vector<Entry> m_entries; // in order of arrival in their pool
};

} // namespace keyloom
