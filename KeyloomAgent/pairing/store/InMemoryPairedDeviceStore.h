#pragma once

#include "KeyloomAgent/pairing/store/PairedDeviceStoring.h"

#include <mutex>

namespace keyloom {

// Keeps the list in memory only; starts empty. Safe to share between threads; never throws.
class InMemoryPairedDeviceStore final : public PairedDeviceStoring {
public:
    QList<PairedDevice> load() override;
    void save(const QList<PairedDevice> &devices) override;
    void deleteAll() override;

private:
    std::mutex m_lock;
    QList<PairedDevice> m_devices;
};

} // namespace keyloom
