#include "KeyloomAgent/decks/DeckFileSystem.h"

#include "KeyloomAgent/decks/FileSystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyloom {

namespace {

QString quoted(const QString &path)
{
    return QStringLiteral("\u201C%1\u201D").arg(path);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &path, const QString &what, const QString &reason)
{
    throw FileSystemError(path, QStringLiteral("%1 %2: %3.").arg(what, quoted(path), reason));
}

} // namespace

bool DeckFileSystem::exists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool DeckFileSystem::existsNoFollow(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

std::optional<QByteArray> DeckFileSystem::read(const QString &path, qint64 maxSize)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxSize)
        return std::nullopt;
    // The size can change under us: never take more than the limit.
    QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

void DeckFileSystem::createFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error)
        fail(path, QStringLiteral("Could not create the folder"), QString::fromStdString(error.message()));
    if (!QFileInfo(path).isDir())
        fail(path, QStringLiteral("Could not create the folder"), systemReason(ENOTDIR));
}

void DeckFileSystem::writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, QStringLiteral("Could not write"), file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(path, QStringLiteral("Could not write"), reason);
    }
    if (!file.commit())
        fail(path, QStringLiteral("Could not write"), file.errorString());
}

bool DeckFileSystem::remove(const QString &path)
{
    return QFile::remove(path);
}

QString DeckFileSystem::keepUnreadableCopy(const QString &path, const QDateTime &now)
{
    const QString base = path + QStringLiteral(".unreadable-")
                         + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QByteArray source = QFile::encodeName(path);
    int lastError = 0;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        const QString copy = attempt == 1 ? base : base + QStringLiteral("-%1").arg(attempt);
        const QByteArray target = QFile::encodeName(copy);
        // A second name for the same bytes: nothing is read, and the rename that replaces the file
        // leaves this name untouched.
        if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
            return copy;
        lastError = errno;
        if (lastError == EEXIST)
            continue;
        // File systems without hard links: copy instead (QFile::copy never overwrites).
        if (QFile::exists(copy))
            continue;
        if (QFile::copy(path, copy))
            return copy;
        QFile::remove(copy);
        break;
    }
    fail(path, QStringLiteral("Could not keep a copy of"), systemReason(lastError ? lastError : EIO));
}

bool DeckFileSystem::isPrivateFolder(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

void DeckFileSystem::makePrivateFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        fail(path, QStringLiteral("Could not create the folder"), systemReason(errno));
    if (!isPrivateFolder(path))
        fail(path, QStringLiteral("Could not use the folder"), QStringLiteral("it is not a private folder of this user"));
}

} // namespace keyloom
