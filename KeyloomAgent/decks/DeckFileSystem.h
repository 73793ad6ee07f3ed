#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace keyloom {

// The file operations of the deck store. Blocking: called on the store's worker thread only.
namespace DeckFileSystem {

// The decks fit in a few KiB; anything far larger is not a decks file and is not read into memory.
inline constexpr qint64 maxFileSize = 4 * 1024 * 1024;

// Anything at the path, following links (a folder counts).
bool exists(const QString &path);
// Anything at the path, a link itself included.
bool existsNoFollow(const QString &path);
// The whole file; none when it cannot be read, is no regular file or is larger than maxSize.
std::optional<QByteArray> read(const QString &path, qint64 maxSize = maxFileSize);
// With missing parents; an existing folder is no error. Throws FileSystemError.
void createFolder(const QString &path);
bool remove(const QString &path);

// Keeps the bytes of the regular file at `path` as "<path>.unreadable-<UTC time>" beside it, before the
// file is replaced; a copy kept earlier of the same bytes is kept only once. Returns the copy's path.
// Throws FileSystemError.
QString keepUnreadableCopy(const QString &path, const QDateTime &now = QDateTime::currentDateTimeUtc());

// A real folder (not a link) owned by us that only we can enter.
bool isPrivateFolder(const QString &path);
// Creates such a folder (mode 0700) or accepts an existing one. Throws FileSystemError.
void makePrivateFolder(const QString &path);

} // namespace DeckFileSystem
} // namespace keyloom
