/*
 * Checks that a file is replaced as a whole or not at all, and which permission bits the new one
 * gets. The first test fills a small tmpfs so that writes fail with ENOSPC, then compares the old
 * contents and the folder listing. The second writes one file three times and reads its mode back
 * with stat after each write.
 */
#include "KeyloomAgentCore/AtomicFile.h"
#include "KeyloomAgentCore/FileSystemError.h"
#include "KeyloomAgentCore/tests/support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

using namespace keyloom;

namespace {

// A file that cannot be opened gives a marker text and not an empty array, so a lost file cannot
// pass for an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The mask drops the file type bits, so a regular file's 0100644 compares as 0644. A failed stat
// gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST(AtomicFileTest, FullDiskFailsTheWriteAndLeavesTheOldFileWhole)
{
    KEYLOOM_ON_SMALL_TMPFS(disk, 64);
    const QString path = disk + QStringLiteral("/decks.json");
    const QString fresh = disk + QStringLiteral("/new.json");
    const QByteArray old(115, 'o');
    AtomicFile::write(path, old);
    ASSERT_TRUE(test::fillFileSystem(disk));

    // One target exists and the other does not: replacing and creating must both fail with the
    // path the caller asked for, not that of a temporary file.
    for (const QString &target : {path, fresh}) {
        SCOPED_TRACE(target.toStdString());
        try {
            AtomicFile::write(target, QByteArray(200, 'n'));
            ADD_FAILURE() << "reported success on a full disk";
        } catch (const FileSystemError &error) {
            EXPECT_EQ(error.code(), ENOSPC);
            EXPECT_EQ(error.path(), target);
            EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("No space left on device")))
                << error.what();
        }
    }
    EXPECT_EQ(contents(path), old);
    // No empty file where there was none, and no temporary file left behind.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "decks.json filler");

    // With the space free again the same write succeeds, so the failed attempts left nothing
    // behind that blocks a later one.
    ASSERT_TRUE(QFile::remove(disk + QStringLiteral("/filler")));
    AtomicFile::write(path, QByteArray(200, 'n'));
    EXPECT_EQ(contents(path), QByteArray(200, 'n'));
}

TEST(AtomicFileTest, KeepsTheOldModeUnlessOneIsGiven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    // A fixed umask makes the first result independent of the environment: 0666 & ~022 is 0644.
    const mode_t umask = ::umask(022);
    AtomicFile::write(path, "first");
    EXPECT_EQ(modeOf(path), 0644u);

    // 0640 differs from the 0644 of a fresh file, so a replacement that took the default mode
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    AtomicFile::write(path, "second");
    EXPECT_EQ(modeOf(path), 0640u);

    AtomicFile::write(path, "third", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(contents(path), "third");
    ::umask(umask);
}
