#pragma once

#include "KeyloomAgent/pairing/store/PairedDeviceStoring.h"

#include <QString>
#include <QtGlobal>

#include <exception>

namespace keyloom {

// A write to the paired-devices file failed; `code` is the errno of the failing call.
class PairedDeviceFileStoreError : public std::exception {
public:
    enum class Kind { saveFailed, deleteFailed };

    static PairedDeviceFileStoreError saveFailed(qint32 code) { return {Kind::saveFailed, code}; }
    static PairedDeviceFileStoreError deleteFailed(qint32 code) { return {Kind::deleteFailed, code}; }

    Kind kind() const { return m_kind; }
    qint32 code() const { return m_code; }
    const char *what() const noexcept override;
    bool operator==(const PairedDeviceFileStoreError &other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code;
    }

private:
    PairedDeviceFileStoreError(Kind kind, qint32 code) : m_kind(kind), m_code(code) {}
    Kind m_kind;
    qint32 m_code;
};

// Where no Secret Service answers: the list in an owner-only (0600) file inside an owner-only (0700)
// folder, each token replaced by its digest (DeviceTokenDigest), so the file never holds a usable
// token. Devices loaded from it carry digests: compare tokens with DeviceTokenDigest::matches.
// Blocks on the disk: call it off the main thread.
class PairedDeviceFileStore final : public PairedDeviceStoring {
public:
    static constexpr const char *fileName = "paired-devices.json";

    // $XDG_STATE_HOME/KeyloomAgent, or ~/.local/state/KeyloomAgent when XDG_STATE_HOME is unset or relative.
    static QString defaultFolder();

    explicit PairedDeviceFileStore(QString folder = defaultFolder());

    QString folder() const { return m_folder; }
    QString filePath() const;

    // No file, or a file that is not a list of paired devices: empty.
    QList<PairedDevice> load() override;
    // Writes the list atomically, tokens as digests. Throws EncodingError (nothing written) or saveFailed.
    void save(const QList<PairedDevice> &devices) override;
    // No file is success. Throws deleteFailed.
    void deleteAll() override;

private:
    QString m_folder;
};

} // namespace keyloom
