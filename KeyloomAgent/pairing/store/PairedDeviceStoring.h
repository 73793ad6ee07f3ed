#pragma once

#include "protocol/PairedDevice.h"

#include <QList>

namespace keyloom {

// Where the paired-device list survives a restart. The live stores block (D-Bus, a keyring
// prompt, the disk): run their operations off the main thread, e.g. through PairedDeviceStoreTasks.
class PairedDeviceStoring {
public:
    virtual ~PairedDeviceStoring() = default;

    // The stored list; every failure reads as the empty list.
    virtual QList<PairedDevice> load() = 0;
    // Replaces the stored list. Throws the store's error.
    virtual void save(const QList<PairedDevice> &devices) = 0;
    // Removes the stored list; nothing stored is not an error. Throws the store's error.
    virtual void deleteAll() = 0;
};

} // namespace keyloom
