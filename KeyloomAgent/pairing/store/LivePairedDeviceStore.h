#pragma once

#include "KeyloomAgent/pairing/store/PairedDeviceStoring.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace keyloom {

// The store the agent runs with: the Secret Service when the session bus has one (or can start one),
// else the digest file. Chosen once, by the first operation, and kept for the object's life.
// Blocks like the stores behind it: call it off the main thread.
class LivePairedDeviceStore final : public PairedDeviceStoring {
public:
    enum class Backend { secretService, file };
    using AvailabilityProbe = std::function<bool()>;

    // SecretServicePairedDeviceStore, PairedDeviceFileStore in its default folder, SecretServiceProbe.
    LivePairedDeviceStore();
    LivePairedDeviceStore(std::shared_ptr<PairedDeviceStoring> secretService, std::shared_ptr<PairedDeviceStoring> file,
                          AvailabilityProbe secretServiceAvailable);

    // The choice, made now if no operation has made it yet.
    Backend backend();

    QList<PairedDevice> load() override;
    // With the Secret Service chosen, a file left from a run without one is removed as well (best effort),
    // so that it cannot bring back a replaced phone when the Secret Service is gone later.
    void save(const QList<PairedDevice> &devices) override;
    // With the Secret Service chosen, a left-over file is deleted too, so an unpaired phone stays unpaired.
    // Throws the error of the store that failed (the Secret Service's first).
    void deleteAll() override;

private:
    std::shared_ptr<PairedDeviceStoring> m_secretService;
    std::shared_ptr<PairedDeviceStoring> m_file;
    AvailabilityProbe m_probe;
    std::mutex m_mutex;
    std::optional<Backend> m_backend;
};

} // namespace keyloom
