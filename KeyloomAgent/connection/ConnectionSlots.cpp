/*
 * Keeps the places of all pools in one vector, where a newcomer is always appended, so the first
 * match for a pool is its oldest holder. Each admit function first releases the connection, which
 * keeps it to one place at most, then makes room by eviction or, for the unpaired pool, refuses.
 * Evicted connections are already out of the vector when the caller gets them.
 */
#include "KeyloomAgent/connection/ConnectionSlots.h"

#include <algorithm>

namespace keyloom {

namespace {

// A peer on an IPv4 address is the same peer whether a dual-stack listener sees it mapped or not.
QHostAddress sourceKey(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

QList<PhoneConnection *> ConnectionSlots::admitHandshake(PhoneConnection *connection, const QHostAddress &source)
{
    release(connection);
    const QHostAddress key = sourceKey(source);
    // The source's share goes first because an eviction there also frees room in the whole budget.
    // With limits 4 and 16, a source holding 4 of 16 loses one; 15 remain, so the next call evicts
    // nobody.
    QList<PhoneConnection *> closed = evictOver(Pool::handshake, m_limits.maxHandshakesPerSource, &key);
    closed += evictOver(Pool::handshake, m_limits.maxHandshakes);
    m_entries.push_back({connection, Pool::handshake, key});
    return closed;
}

QList<PhoneConnection *> ConnectionSlots::admitPaired(PhoneConnection *connection)
{
    release(connection);
    QList<PhoneConnection *> closed = evictOver(Pool::paired, m_limits.maxPairedConnections);
    m_entries.push_back({connection, Pool::paired, {}});
    return closed;
}

bool ConnectionSlots::admitUnpaired(PhoneConnection *connection)
{
    release(connection);
    if (count(Pool::unpaired) >= m_limits.maxUnpairedConnections)
        return false;
    m_entries.push_back({connection, Pool::unpaired, {}});
    return true;
}

void ConnectionSlots::release(const PhoneConnection *connection)
{
    if (const auto entry = find(connection); entry != m_entries.end())
        m_entries.erase(entry);
}

std::optional<ConnectionSlots::Pool> ConnectionSlots::poolOf(const PhoneConnection *connection) const
{
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [connection](const Entry &e) { return e.connection == connection; });
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->pool;
}

int ConnectionSlots::count(Pool pool) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [pool](const Entry &e) { return e.pool == pool; }));
}

QList<PhoneConnection *> ConnectionSlots::evictOver(Pool pool, int limit, const QHostAddress *source)
{
    const auto matches = [pool, source](const Entry &e) { return e.pool == pool && (!source || e.source == *source); };
    QList<PhoneConnection *> closed;
    auto held = std::count_if(m_entries.begin(), m_entries.end(), matches);
    // Evicts at the limit, not just above it, to leave room for the newcomer: 4 held with limit 4
    // leaves 3. After a lowered limit several go at once. The test for held > 0 ends the loop when
    // the limit is 0 or less.
    while (held > 0 && held >= limit) {
        const auto oldest = std::find_if(m_entries.begin(), m_entries.end(), matches);
        closed.append(oldest->connection);
        m_entries.erase(oldest);
        --held;
    }
    return closed;
}

std::vector<ConnectionSlots::Entry>::iterator ConnectionSlots::find(const PhoneConnection *connection)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [connection](const Entry &e) { return e.connection == connection; });
}

} // namespace keyloom
