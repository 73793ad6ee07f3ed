#pragma once

#include "KeyloomAgent/pairing/store/PairedDeviceStoring.h"

#include <QtGlobal>

#include <chrono>
#include <exception>

namespace keyloom {

// A write to the Secret Service failed; `code` is the GError code libsecret reported
// (G_IO_ERROR_CANCELLED when the operation ran past its time-out).
class SecretServicePairedDeviceStoreError : public std::exception {
public:
    enum class Kind { saveFailed, deleteFailed };

    static SecretServicePairedDeviceStoreError saveFailed(qint32 code) { return {Kind::saveFailed, code}; }
    static SecretServicePairedDeviceStoreError deleteFailed(qint32 code) { return {Kind::deleteFailed, code}; }

    Kind kind() const { return m_kind; }
    qint32 code() const { return m_code; }
    const char *what() const noexcept override;
    bool operator==(const SecretServicePairedDeviceStoreError &other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code;
    }

private:
    SecretServicePairedDeviceStoreError(Kind kind, qint32 code) : m_kind(kind), m_code(code) {}
    Kind m_kind;
    qint32 m_code;
};

// The paired-device list as one Secret Service item (attributes service and account below), whose
// secret is the list's JSON array in the store form. Holds no state; every call blocks for at most the
// time-out (a locked keyring may prompt), so call it off the main thread.
class SecretServicePairedDeviceStore final : public PairedDeviceStoring {
public:
    static constexpr const char *service = "io.keyloom.Agent.paired-devices";
    static constexpr const char *account = "paired-devices";
    static constexpr std::chrono::milliseconds defaultTimeout{60000};

    explicit SecretServicePairedDeviceStore(std::chrono::milliseconds timeout = defaultTimeout);

    // No item, no Secret Service, a time-out or a secret that is not a list of paired devices: empty.
    QList<PairedDevice> load() override;
    // Replaces the item, or creates it. Throws EncodingError (nothing written) or saveFailed.
    void save(const QList<PairedDevice> &devices) override;
    // No item to delete is success. Throws deleteFailed.
    void deleteAll() override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace keyloom
