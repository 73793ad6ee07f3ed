/*
 * Forwards each operation to one of two stores, picked by a probe whose answer is cached under a
 * mutex. With the Secret Service picked, saving and deleting also clear the file store, while
 * loading reads the picked store alone.
 */
#include "KeyloomAgent/pairing/store/LivePairedDeviceStore.h"

#include "KeyloomAgent/pairing/store/PairedDeviceFileStore.h"
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"
#include "KeyloomAgent/pairing/store/SecretServiceProbe.h"

#include <exception>

namespace keyloom {

LivePairedDeviceStore::LivePairedDeviceStore()
    : LivePairedDeviceStore(std::make_shared<SecretServicePairedDeviceStore>(), std::make_shared<PairedDeviceFileStore>(),
                            [] { return SecretServiceProbe::isAvailable(); })
{
}

LivePairedDeviceStore::LivePairedDeviceStore(std::shared_ptr<PairedDeviceStoring> secretService,
                                             std::shared_ptr<PairedDeviceStoring> file,
                                             AvailabilityProbe secretServiceAvailable)
    : m_secretService(std::move(secretService))
    , m_file(std::move(file))
    , m_probe(std::move(secretServiceAvailable))
{
}

LivePairedDeviceStore::Backend LivePairedDeviceStore::backend()
{
    // The lock is held while the probe runs, so a second caller waits for the answer instead of
    // probing too. If the probe throws, nothing is cached and the next call probes again.
    std::lock_guard lock(m_mutex);
    if (!m_backend)
        m_backend = m_probe() ? Backend::secretService : Backend::file;
    return *m_backend;
}

QList<PairedDevice> LivePairedDeviceStore::load()
{
    return backend() == Backend::secretService ? m_secretService->load() : m_file->load();
}

void LivePairedDeviceStore::save(const QList<PairedDevice> &devices)
{
    if (backend() == Backend::file) {
        m_file->save(devices);
        return;
    }
    // Saved first: if this throws, the file has not been touched.
    m_secretService->save(devices);
    try {
        m_file->deleteAll();
    } catch (...) {
        // The list is saved; a file that will not go away only matters without a Secret Service.
    }
}

void LivePairedDeviceStore::deleteAll()
{
    if (backend() == Backend::file) {
        m_file->deleteAll();
        return;
    }
    // The first error is held back so that the file deletion is still tried after the Secret
    // Service one fails.
    std::exception_ptr failure;
    try {
        m_secretService->deleteAll();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        m_file->deleteAll();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace keyloom
