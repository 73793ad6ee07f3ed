#include "KeyloomAgentCore/AtomicFile.h"

#include "KeyloomAgentCore/FileSystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace keyloom {

namespace {

[[noreturn]] void fail(const QString &path, int code)
{
    throw FileSystemError(path,
                          QStringLiteral("Could not write \u201C%1\u201D: %2.")
                              .arg(path, QString::fromLocal8Bit(std::strerror(code))),
                          code);
}

// The errno of the call that just failed, or `fallback` when it left none.
int lastError(int fallback)
{
    return errno != 0 ? errno : fallback;
}

// The rename is only durable once the folder's new entry is on the disk. 0 or an errno.
int syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; there is nothing more to wait for.
    return result == EINVAL ? 0 : result;
}

} // namespace

void AtomicFile::write(const QString &path, const QByteArray &bytes,
                       std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a full disk fails the write itself: QSaveFile::commit() ignores a failed flush
    // of its buffer and renames the short temporary file over the old one all the same.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(path, lastError(EIO));
    if (permissions) {
        errno = 0;
        if (!file.setPermissions(*permissions))
            fail(path, lastError(EPERM));
    }
    errno = 0;
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError)
        fail(path, lastError(EIO)); // the temporary file goes with `file`
    // QSaveFile syncs as well, but does not report a failure.
    if (::fsync(file.handle()) != 0)
        fail(path, errno);
    errno = 0;
    if (!file.commit())
        fail(path, lastError(EIO));

    // A link was followed: the file that was replaced lives where its target is.
    const QString replaced = QFileInfo(path).canonicalFilePath();
    if (const int error = syncFolder(QFileInfo(replaced.isEmpty() ? path : replaced).absolutePath()))
        fail(path, error);
}

} // namespace keyloom
