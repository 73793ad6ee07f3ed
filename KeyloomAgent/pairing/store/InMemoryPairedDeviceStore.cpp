/*
 * Each operation holds the same mutex for its whole body, so load copies a list that no save is
 * halfway through changing.
 */
#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"

namespace keyloom {

QList<PairedDevice> InMemoryPairedDeviceStore::load()
{
    std::lock_guard lock(m_lock);
    return m_devices;
}

void InMemoryPairedDeviceStore::save(const QList<PairedDevice> &devices)
{
    std::lock_guard lock(m_lock);
    m_devices = devices;
}

void InMemoryPairedDeviceStore::deleteAll()
{
    std::lock_guard lock(m_lock);
    m_devices.clear();
}

} // namespace keyloom
