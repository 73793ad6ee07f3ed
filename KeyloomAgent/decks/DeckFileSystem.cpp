/*
 * Tests, reads, creates and removes files and folders by path, and keeps a second copy of a file
 * before it is replaced. Tests and reads report trouble as false or nullopt, while folder creation
 * and copy keeping throw FileSystemError through one helper. Keeping a copy looks for an equal
 * earlier one first, then tries a hard link, then a real copy. Nothing is remembered between
 * calls: earlier copies are found again by their name prefix.
 */
#include "KeyloomAgent/decks/DeckFileSystem.h"

#include "KeyloomAgentCore/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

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

[[noreturn]] void fail(const QString &path, const QString &what, const QString &reason, int code = 0)
{
    throw FileSystemError(path, QStringLiteral("%1 %2: %3.").arg(what, quoted(path), reason), code);
}

// The same bytes: one file under two names (an earlier link), or equal contents.
bool sameBytes(const QString &path, const struct stat &status, const QString &other)
{
    struct stat otherStatus {};
    // A symbolic link is not followed here, so it never counts as a kept copy.
    if (::lstat(QFile::encodeName(other).constData(), &otherStatus) != 0 || !S_ISREG(otherStatus.st_mode))
        return false;
    if (otherStatus.st_dev == status.st_dev && otherStatus.st_ino == status.st_ino)
        return true;
    if (otherStatus.st_size != status.st_size)
        return false;
    QFile file(path);
    QFile otherFile(other);
    if (!file.open(QIODevice::ReadOnly) || !otherFile.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 64 * 1024;
    // The last round may ask for less than a chunk: 100000 bytes are read as 65536 and 34464. An
    // empty read, from an error or a file that shrank, counts as different. Two empty files skip
    // the loop and are equal.
    for (qint64 left = status.st_size; left > 0; left -= chunk) {
        const QByteArray bytes = file.read(qMin(chunk, left));
        if (bytes.isEmpty() || bytes != otherFile.read(qMin(chunk, left)))
            return false;
    }
    return true;
}

// A copy that an earlier call kept of the bytes now at `path`.
std::optional<QString> earlierCopy(const QString &path)
{
    struct stat status {};
    // Follows a symbolic link, as the hard link made later does, so both look at the same file.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
    const QDir folder = info.dir();
    // Hidden entries are included because the copy of a dot file is itself a dot file.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.startsWith(prefix) && sameBytes(path, status, folder.filePath(name)))
            return folder.filePath(name);
    }
    return std::nullopt;
}

} // namespace

bool DeckFileSystem::exists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool DeckFileSystem::existsNoFollow(const QString &path)
{
    // A symbolic link whose target is gone still exists here, whereas exists() follows the link
    // and answers false.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

std::optional<QByteArray> DeckFileSystem::read(const QString &path, qint64 maxSize)
{
    QFile file(path);
    // The type is tested before opening, since opening a named pipe could block. An empty file
    // gives empty bytes, not nullopt.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxSize)
        return std::nullopt;
    // The size can change under us: never take more than the limit.
    QByteArray bytes = file.read(maxSize + 1);
    // The one extra byte requested shows growth: with a limit of 10, reading 11 bytes means the
    // file is too large now.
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
    // A symbolic link to a directory is accepted here, unlike in makePrivateFolder().
    if (!QFileInfo(path).isDir())
        fail(path, QStringLiteral("Could not create the folder"), systemReason(ENOTDIR));
}

bool DeckFileSystem::remove(const QString &path)
{
    return QFile::remove(path);
}

QString DeckFileSystem::keepUnreadableCopy(const QString &path, const QDateTime &now)
{
    // A save that keeps failing (a full disk) comes here each time: one copy of the same bytes is enough.
    if (std::optional<QString> kept = earlierCopy(path))
        return *std::move(kept);
    const QString base = path + QStringLiteral(".unreadable-")
                         + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QByteArray source = QFile::encodeName(path);
    int lastError = 0;
    // Tries the plain time stamp, then the suffixes -2 to -20. When all are taken, the error
    // thrown is EEXIST.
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
        // Clears what a failed copy may have left. The error reported afterwards is still the one
        // from linkat.
        QFile::remove(copy);
        break;
    }
    const int code = lastError ? lastError : EIO;
    fail(path, QStringLiteral("Could not keep a copy of"), systemReason(code), code);
}

bool DeckFileSystem::isPrivateFolder(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // The mask rejects any group or other permission: 0700 & 077 is 0, but 0750 & 077 is 050. A
    // symbolic link to a folder fails too, as lstat sees the link itself.
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

void DeckFileSystem::makePrivateFolder(const QString &path)
{
    // An existing entry is no error yet; the check below decides, and its permissions are not
    // changed. Parent folders are not created.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        fail(path, QStringLiteral("Could not create the folder"), systemReason(errno));
    if (!isPrivateFolder(path))
        fail(path, QStringLiteral("Could not use the folder"), QStringLiteral("it is not a private folder of this user"));
}

} // namespace keyloom
