#pragma once

namespace keyloom {

// Counts the phone connections that are open (handshake included) against a fixed limit.
// Shared by every listener of one service, so a restart does not reset the count. Main thread only.
class ConnectionSlots {
public:
    explicit ConnectionSlots(int limit) : m_limit(limit) {}

    // Takes a slot; false when every slot is taken.
    bool tryAcquire()
    {
        if (m_open >= m_limit)
            return false;
        ++m_open;
        return true;
    }
    void release()
    {
        if (m_open > 0)
            --m_open;
    }

    int open() const { return m_open; }
    int limit() const { return m_limit; }
    // Open connections above a lowered limit stay; new ones wait until the count is below it.
    void setLimit(int limit) { m_limit = limit; }

private:
    int m_limit;
    int m_open = 0;
};

} // namespace keyloom
