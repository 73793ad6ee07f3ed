/*
 * Works out the absolute paths of the decks file and the older file beside it by joining paths,
 * and creates nothing. standard() picks the root folder, and either of its branches ends in
 * forFile().
 */
#include "KeyloomAgent/decks/DeckStorageLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace keyloom {

namespace {

const QString kFolderName = QStringLiteral("KeyloomAgent");
const QString kStorageName = QStringLiteral("decks.json");
const QString kLegacyName = QStringLiteral("deck.json");

} // namespace

QString DeckStorageLocation::folder() const
{
    return QFileInfo(storagePath).absolutePath();
}

DeckStorageLocation DeckStorageLocation::forFile(const QString &storagePath)
{
    DeckStorageLocation location;
    // A relative path is fixed against the current directory here, so a later change of directory
    // does not move the store.
    location.storagePath = QFileInfo(storagePath).absoluteFilePath();
    location.legacyPath = QDir(location.folder()).filePath(kLegacyName);
    return location;
}

DeckStorageLocation DeckStorageLocation::standard()
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty())
        return forFile(QDir(dataFolder).filePath(kFolderName + QLatin1Char('/') + kStorageName));

    // A folder of our own, not the shared temporary folder itself: others can write there.
    return inPrivateFolder(QDir(QDir::tempPath()).filePath(QStringLiteral("keyloom-agent-%1").arg(::getuid())));
}

DeckStorageLocation DeckStorageLocation::inPrivateFolder(const QString &root)
{
    DeckStorageLocation location = forFile(QDir(root).filePath(kFolderName + QLatin1Char('/') + kStorageName));
    // For user id 501 the root is "keyloom-agent-501" in the temporary folder, with
    // KeyloomAgent/decks.json below it.
    location.privateRoot = QFileInfo(root).absoluteFilePath();
    return location;
}

} // namespace keyloom
