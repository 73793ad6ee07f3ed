// Runs against the unlocked gnome-keyring of the test services (scripts/lib/with-test-services),
// never against a desktop's own keyring.
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"

#include "KeyloomAgent/pairing/store/SecretServiceProbe.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace keyloom;

namespace {

// Names and values alternate, as secret-tool expects them on its command line.
const QStringList itemAttributes{QStringLiteral("service"), QStringLiteral("io.keyloom.Agent.paired-devices"),
                                 QStringLiteral("account"), QStringLiteral("paired-devices")};

struct ToolResult {
    // Stays -1 when the tool did not start or did not finish in time, so it equals no real exit
    // code.
    int exitCode = -1;
    QByteArray output;
};

ToolResult secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10000))
        return {};
    tool.write(input);
    // The tool's store command reads the secret up to end of input, so without this it would wait
    // until the time limit.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

ToolResult lookup()
{
    return secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes);
}

// Returns -1 when the tool cannot be run or takes too long, which keeps a failure apart from a
// count of 0. Both output channels are merged, so a header is counted whichever one it is printed
// to.
int itemCount()
{
    // "search --all" prints one "[/path]" header line per item.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("search"), QStringLiteral("--all")} + itemAttributes);
    if (!tool.waitForFinished(30000))
        return -1;
    int count = 0;
    for (const QByteArray &line : tool.readAll().split('\n'))
        count += line.startsWith("[/") ? 1 : 0;
    return count;
}

// Puts raw bytes into the item without going through the store under test. The function returns
// void because ASSERT_EQ requires it.
void storeWithTool(const QByteArray &secret)
{
    ASSERT_EQ(secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=foreign")} + itemAttributes, secret)
                  .exitCode,
              0);
}

PairedDevice device(const char *name, const char *token, qint64 msecsSinceEpoch)
{
    return PairedDevice{QUuid::createUuid(), QString::fromUtf8(name), DeviceToken{QString::fromLatin1(token)},
                        QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC)};
}

// The item is one per keyring, and ctest runs test cases in parallel processes: one at a time here.
class ItemLock {
public:
    ItemLock()
    {
        const QByteArray path = QFile::encodeName(QDir::tempPath() + "/keyloom-paired-devices-item.lock");
        // O_CLOEXEC keeps the descriptor out of the secret-tool child processes. An flock belongs
        // to the open file, so a child that inherited it could hold the lock longer than this
        // process does.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    // Closing the descriptor releases the lock. The lock file stays, since removing it would let
    // two processes lock two different files of the same name.
    ~ItemLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    ItemLock(const ItemLock &) = delete;
    ItemLock &operator=(const ItemLock &) = delete;

private:
    int m_fd = -1;
};

class SecretServicePairedDeviceStoreTest : public ::testing::Test {
protected:
    // The order matters: the skip comes before anything touches a keyring, and the lock is taken
    // before deleteAll, which would otherwise remove the item of a test running in another
    // process.
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("KEYLOOM_TEST_LOGS"))
            GTEST_SKIP() << "needs the test services' own keyring (scripts/lib/with-test-services)";
        ASSERT_TRUE(SecretServiceProbe::isAvailable()) << "no Secret Service on the test session bus";
        lock.emplace();
        store.deleteAll();
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failed check in SetUp. Without the lock the item is
        // not this test's to delete.
        if (lock)
            store.deleteAll();
    }

    // Released when the fixture is destroyed, after TearDown has removed the item.
    std::optional<ItemLock> lock;
    SecretServicePairedDeviceStore store;
};

TEST_F(SecretServicePairedDeviceStoreTest, WithNoItemLoadIsEmptyAndDeleteSucceedsTwice)
{
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_NO_THROW(store.deleteAll());
    EXPECT_NO_THROW(store.deleteAll());
    EXPECT_NE(lookup().exitCode, 0);
}

TEST_F(SecretServicePairedDeviceStoreTest, FirstSaveAddsLaterSavesUpdateTheOneItem)
{
    // The first number is 2001-01-01 UTC in milliseconds since 1970, so the device was paired 1.5
    // seconds after the stored format's zero point.
    const PairedDevice phone = device("Ana’s iPhone", "6F9619FF-8B86-D011-B42D-00C04FC964FF", 978307200000 + 1500);
    store.save({phone});
    EXPECT_EQ(itemCount(), 1);

    const ToolResult stored = lookup();
    ASSERT_EQ(stored.exitCode, 0);
    const QJsonDocument document = QJsonDocument::fromJson(stored.output);
    ASSERT_TRUE(document.isArray()) << stored.output.toStdString();
    ASSERT_EQ(document.array().size(), 1);
    const QJsonObject record = document.array()[0].toObject();
    EXPECT_EQ(record.value("name").toString(), phone.name);
    // Here the token is stored as it is, inside an object with a value key, and not as a digest.
    EXPECT_EQ(record.value("token").toObject().value("value").toString(), phone.token.value);
    EXPECT_EQ(record.value("pairedAt").toDouble(), 1.5); // seconds since 2001-01-01
    EXPECT_EQ(store.load(), QList<PairedDevice>{phone});

    const PairedDevice other = device("Pixel", "0E984725-C51C-4BF4-9960-E1C80E27ABA0", 1700000000000);
    // A save replaces the whole list, so the first phone is gone afterwards.
    store.save({other});
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(store.load(), QList<PairedDevice>{other});

    store.save({});
    // An empty list keeps the item and stores an empty array; only deleteAll removes the item.
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(lookup().output, "[]");
    EXPECT_TRUE(store.load().isEmpty());
}

TEST_F(SecretServicePairedDeviceStoreTest, ItemThatIsNotAListOfDevicesLoadsEmptyAndIsReplacedByTheNextSave)
{
    // In order: no JSON, an object instead of an array, an id that is no UUID, a token that is a
    // plain string, and a date written as text instead of a number.
    const QByteArray foreign[] = {
        "garbage",
        "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"}",
        "[{\"id\":\"not-a-uuid\",\"name\":\"A\",\"token\":{\"value\":\"T\"},\"pairedAt\":0}]",
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"name\":\"A\",\"token\":\"T\",\"pairedAt\":0}]",
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"name\":\"A\",\"token\":{\"value\":\"T\"},"
        "\"pairedAt\":\"2024-01-01T00:00:00Z\"}]",
    };
    for (const QByteArray &secret : foreign) {
        storeWithTool(secret);
        EXPECT_TRUE(store.load().isEmpty()) << secret.toStdString();
        EXPECT_EQ(lookup().output, secret) << "left in place until the next save";
    }

    const PairedDevice phone = device("iPad", "A1B2C3D4-0000-4000-8000-000000000001", 1700000000000);
    store.save({phone});
    // The save takes over the item that the tool created under another label and adds no second
    // one.
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(store.load(), QList<PairedDevice>{phone});
}

TEST_F(SecretServicePairedDeviceStoreTest, DeleteAllRemovesTheItem)
{
    store.save({device("iPhone", "A1B2C3D4-0000-4000-8000-000000000002", 1700000000000)});
    store.deleteAll();
    // Asked through the tool, so the answer does not depend on the store's own view.
    EXPECT_NE(lookup().exitCode, 0);
    EXPECT_EQ(itemCount(), 0);
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_NO_THROW(store.deleteAll());
}

} // namespace
