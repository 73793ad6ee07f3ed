/*
 * Runs the file-backed device store against real folders and checks both what it returns and what
 * lies on disk: modes, bytes and the digest form of tokens. The fixture gives each test its own
 * temporary root and a store whose folder does not exist yet, so a save has to create it. Expected
 * digests are computed here with QCryptographicHash instead of being taken from DeviceTokenDigest,
 * so the two check each other. The remaining tests cover saves that must throw, the choice of the
 * default folder, and token matching without a store.
 */
#include "KeyloomAgent/pairing/store/PairedDeviceFileStore.h"

#include "KeyloomAgent/pairing/DeviceTokenDigest.h"
#include "KeyloomAgentCore/tests/support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

using namespace keyloom;

namespace {

constexpr const char *tokenA = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char *tokenB = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

PairedDevice device(const char *name, const char *token)
{
    return PairedDevice{QUuid::createUuid(), QString::fromUtf8(name), DeviceToken{QString::fromLatin1(token)},
                        QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)};
}

// Uses lstat, so a symbolic link is judged itself and not by its target. The mask drops the file
// type but keeps the set-ID and sticky bits, so a stray one of those would also fail a comparison
// with 0600. Returns 0 when the path cannot be examined, a mode none of the tests expects.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// An empty result means either an empty file or one that could not be opened.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The prefix takes 7 characters and the lower-case hex 64, so a digest is 71 characters long. The
// hash covers the token's text as written, hyphens and capitals included.
QString digestOf(const char *token)
{
    return QStringLiteral("sha256:")
        + QString::fromLatin1(QCryptographicHash::hash(QByteArray(token), QCryptographicHash::Sha256).toHex());
}

class PairedDeviceFileStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Members are built in this order: folder derives its path from root, and store takes folder.
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("state/KeyloomAgent"));
    PairedDeviceFileStore store{folder};
};

TEST_F(PairedDeviceFileStoreTest, SavesOwnerOnlyFileInOwnerOnlyFolderWithDigestsInsteadOfTokens)
{
    const PairedDevice phone = device("Ana’s iPhone", tokenA);
    store.save({phone});

    EXPECT_EQ(store.filePath(), folder + "/paired-devices.json");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    const QByteArray stored = contents(store.filePath());
    EXPECT_FALSE(stored.contains(tokenA)) << stored.toStdString();
    EXPECT_TRUE(stored.contains(digestOf(tokenA).toLatin1())) << stored.toStdString();
    // Times are written as seconds since 2001-01-01 UTC: 1700000000.123 - 978307200 =
    // 721692800.123. The milliseconds have to survive, or the comparison with the loaded device
    // below would fail.
    EXPECT_TRUE(stored.contains("\"pairedAt\":721692800.123")) << stored.toStdString();

    // What comes back differs from what was saved in the token alone, which is now its digest.
    PairedDevice expected = phone;
    expected.token.value = digestOf(tokenA);
    EXPECT_EQ(store.load(), QList<PairedDevice>{expected});
    EXPECT_TRUE(DeviceTokenDigest::matches(QString::fromLatin1(tokenA), store.load().value(0).token.value));
}

TEST_F(PairedDeviceFileStoreTest, ResavingLoadedDevicesKeepsTheirDigests)
{
    store.save({device("iPhone", tokenA)});
    const QList<PairedDevice> loaded = store.load();
    // The first device already carries a digest and the second a plain token. Hashing the digest
    // again would lock the phone out, since its token would no longer match.
    store.save(loaded + QList<PairedDevice>{device("iPad", tokenB)});

    const QList<PairedDevice> again = store.load();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0], loaded[0]);
    EXPECT_EQ(again[1].token.value, digestOf(tokenB));
}

TEST_F(PairedDeviceFileStoreTest, LaterSavesReplaceTheListAndTightenAnOpenFolder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // An explicit chmod, because the mode mkpath gives depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    store.save({device("iPhone", tokenA)});
    EXPECT_EQ(modeOf(folder), 0700u);

    // The file is loosened as well, so the 0600 below has to come from the save and not from the
    // first one.
    ASSERT_EQ(::chmod(QFile::encodeName(store.filePath()).constData(), 0644), 0);
    store.save({});
    // An empty list is stored as an empty array; the file itself stays.
    EXPECT_EQ(contents(store.filePath()), "[]");
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    EXPECT_TRUE(store.load().isEmpty());
}

TEST_F(PairedDeviceFileStoreTest, MissingOrUnreadableFileLoadsEmpty)
{
    // At this point not even the folder exists.
    EXPECT_TRUE(store.load().isEmpty());
    // In order: no bytes, no JSON, an object where an array is needed, and an array whose record
    // has a plain string as its token.
    const QByteArray unreadable[] = {
        "",
        "garbage",
        "{}",
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"name\":\"A\",\"token\":\"T\",\"pairedAt\":0}]",
    };
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QByteArray &text : unreadable) {
        QFile file(store.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_TRUE(store.load().isEmpty()) << text.toStdString();
    }
}

TEST_F(PairedDeviceFileStoreTest, DeleteAllRemovesTheFileAndIsFineTwice)
{
    store.save({device("iPhone", tokenA)});
    store.deleteAll();
    EXPECT_FALSE(QFile::exists(store.filePath()));
    EXPECT_NO_THROW(store.deleteAll());
    EXPECT_TRUE(store.load().isEmpty());
}

TEST_F(PairedDeviceFileStoreTest, FolderInTheWayFailsTheSave)
{
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("state"))));
    // A regular file takes the folder's path, so the folder can neither be created nor entered.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        store.save({device("iPhone", tokenA)});
        ADD_FAILURE() << "save reported success";
    } catch (const PairedDeviceFileStoreError &error) {
        EXPECT_EQ(error.kind(), PairedDeviceFileStoreError::Kind::saveFailed);
        EXPECT_NE(error.code(), 0);
    }
}

TEST(PairedDeviceFileStoreFullDiskTest, SaveFailsWithENOSPCAndKeepsTheFile)
{
    KEYLOOM_ON_SMALL_TMPFS(disk, 64);
    PairedDeviceFileStore store(disk + QStringLiteral("/KeyloomAgent"));
    store.save({device("iPhone", tokenA)});
    // Kept from before the disk fills, to compare with what the failed save leaves behind.
    const QByteArray saved = contents(store.filePath());
    ASSERT_TRUE(test::fillFileSystem(disk));

    try {
        store.save({device("iPad", tokenB)});
        ADD_FAILURE() << "save reported success on a full disk";
    } catch (const PairedDeviceFileStoreError &error) {
        // The error carries the errno of the failed write.
        EXPECT_EQ(error, PairedDeviceFileStoreError::saveFailed(ENOSPC));
    }
    // The old list must survive byte for byte, so a save may not truncate the existing file before
    // the new content is fully written.
    EXPECT_EQ(contents(store.filePath()), saved);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
}

TEST(PairedDeviceFileStoreFolderTest, FollowsXdgStateHome)
{
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(PairedDeviceFileStore::defaultFolder(), "/srv/state/KeyloomAgent");
    // A relative value counts as unset, as the XDG base directory rules demand, and the default
    // under the home folder applies.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(PairedDeviceFileStore::defaultFolder(), QDir::homePath() + "/.local/state/KeyloomAgent");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(PairedDeviceFileStore::defaultFolder(), QDir::homePath() + "/.local/state/KeyloomAgent");
    qputenv("XDG_STATE_HOME", previous);
}

TEST(DeviceTokenDigestTest, MatchesPresentedTokensAgainstPlainAndDigestForms)
{
    const QString a = QString::fromLatin1(tokenA);
    const QString digestA = digestOf(tokenA);
    struct Case {
        QString presented;
        QString stored;
        bool matches;
    };
    // Matching is exact: another case, one character more or one less (35 of the 36) is refused,
    // whichever form is stored.
    const Case cases[] = {
        {a, a, true},
        {a, digestA, true},
        {QString::fromLatin1(tokenB), a, false},
        {QString::fromLatin1(tokenB), digestA, false},
        {a.toLower(), a, false},
        {a.toLower(), digestA, false},
        {a + "0", a, false},
        {a.left(35), a, false},
        {digestA, digestA, false}, // the digest itself is no token
        {QString(), a, false},
        {a, digestA.toUpper(), false}, // not digest form: compared as a plain token
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeviceTokenDigest::matches(c.presented, c.stored), c.matches) << c.presented.toStdString() << " vs "
                                                                                 << c.stored.toStdString();
}

TEST(DeviceTokenDigestTest, RecognisesOnlyTheExactDigestForm)
{
    const QString digestA = digestOf(tokenA);
    EXPECT_TRUE(DeviceTokenDigest::isDigest(digestA));
    EXPECT_EQ(DeviceTokenDigest::digestForm(QString::fromLatin1(tokenA)), digestA);
    // Converting twice changes nothing, which is what lets loaded devices be saved again.
    EXPECT_EQ(DeviceTokenDigest::digestForm(digestA), digestA);
    // Each value breaks one part of the form: no digest at all, upper case throughout, 70
    // characters, 72 characters, no prefix, 64 characters that are not hex, and an upper-case
    // prefix before valid hex.
    for (const QString &notDigest : {QString::fromLatin1(tokenA), digestA.toUpper(), digestA.left(70), digestA + "0",
                                     digestA.mid(7), QStringLiteral("sha256:") + QString(64, 'g'),
                                     QStringLiteral("SHA256:") + digestA.mid(7)})
        EXPECT_FALSE(DeviceTokenDigest::isDigest(notDigest)) << notDigest.toStdString();
}

} // namespace
