/*
 * Keeps the device list as JSON in one file, with tokens swapped for digests on a copy of the
 * list. Saving encodes before it touches the disk, then prepares the folder and replaces the file
 * in one step. Loading turns a file that will not open into an empty list, while failed writes and
 * deletions throw an error that carries an errno value.
 */
#include "KeyloomAgent/pairing/store/PairedDeviceFileStore.h"

#include "KeyloomAgent/pairing/DeviceTokenDigest.h"
#include "KeyloomAgent/pairing/store/PairedDeviceBlob.h"

#include "KeyloomAgentCore/AtomicFile.h"
#include "KeyloomAgentCore/FileSystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace keyloom {

const char *PairedDeviceFileStoreError::what() const noexcept
{
    return m_kind == Kind::saveFailed ? "saving the paired-devices file failed"
                                      : "deleting the paired-devices file failed";
}

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A Qt call can fail without setting errno, so a zero left from the reset before the call gives
// the fallback.
int lastErrorOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

// The folder exists, is a real folder and is ours alone (0700), whatever mode it had before.
void prepareFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    errno = 0;
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        throw PairedDeviceFileStoreError::saveFailed(lastErrorOr(EIO));
    // EEXIST is let through because the folder may be there from an earlier save; the checks below
    // decide whether the path is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw PairedDeviceFileStoreError::saveFailed(errno);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test with
    // ENOTDIR.
    if (::lstat(path.constData(), &info) != 0)
        throw PairedDeviceFileStoreError::saveFailed(errno);
    if (!S_ISDIR(info.st_mode))
        throw PairedDeviceFileStoreError::saveFailed(ENOTDIR);
    // The mask also covers the setuid, setgid and sticky bits, so 0755 and 01700 both lead to
    // chmod, while 0700 skips it.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        throw PairedDeviceFileStoreError::saveFailed(errno);
}

} // namespace

QString PairedDeviceFileStore::defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/KeyloomAgent");
}

PairedDeviceFileStore::PairedDeviceFileStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString PairedDeviceFileStore::filePath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(fileName);
}

QList<PairedDevice> PairedDeviceFileStore::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PairedDeviceBlob::decode(file.readAll());
}

void PairedDeviceFileStore::save(const QList<PairedDevice> &devices)
{
    QList<PairedDevice> digested = devices;
    for (PairedDevice &device : digested)
        device.token.value = DeviceTokenDigest::digestForm(device.token.value);
    const QByteArray blob = PairedDeviceBlob::encode(digested);

    prepareFolder(m_folder);
    try {
        // Owner-only before the first byte is written; the rename keeps the mode.
        AtomicFile::write(filePath(), blob, ownerOnlyFile);
    } catch (const FileSystemError &error) {
        // An error without a code is reported as EIO, so a failed save does not carry 0.
        throw PairedDeviceFileStoreError::saveFailed(error.code() != 0 ? error.code() : EIO);
    }
}

void PairedDeviceFileStore::deleteAll()
{
    const QByteArray path = QFile::encodeName(filePath());
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw PairedDeviceFileStoreError::deleteFailed(errno);
}

} // namespace keyloom
