/*
 * Checks how the live store chooses between the Secret Service and a file, and how it treats a
 * file left over from before. The fixture gives it a fake service, a real file store in a
 * temporary folder and a probe that counts its calls. Tests act through the live store and then
 * look into the two stores behind it directly. The closing two tests use the real probe on a
 * session bus instead.
 */
#include "KeyloomAgent/pairing/store/LivePairedDeviceStore.h"

#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"
#include "KeyloomAgent/pairing/store/PairedDeviceFileStore.h"
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"
#include "KeyloomAgent/pairing/store/SecretServiceProbe.h"
#include "KeyloomAgentCore/tests/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace keyloom;
using namespace keyloom::testing;

namespace {

PairedDevice device(const char *name, const char *token)
{
    return PairedDevice{QUuid::createUuid(), QString::fromUtf8(name), DeviceToken{QString::fromLatin1(token)},
                        QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
}

// Stands in for the Secret Service; can be told to fail its deletes.
class FakeSecretService final : public PairedDeviceStoring {
public:
    QList<PairedDevice> load() override { return memory.load(); }
    void save(const QList<PairedDevice> &devices) override { memory.save(devices); }
    void deleteAll() override
    {
        // Throws before the memory is touched, so a failed delete leaves the devices in place.
        if (failDeletes)
            throw SecretServicePairedDeviceStoreError::deleteFailed(2);
        memory.deleteAll();
    }
    InMemoryPairedDeviceStore memory;
    bool failDeletes = false;
};

class LivePairedDeviceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    LivePairedDeviceStore make(bool secretServiceAnswers)
    {
        // The probe captures the fixture to count its calls, so the fixture has to outlive the
        // store, as it does for stores local to a test.
        return LivePairedDeviceStore(secretService, file, [this, secretServiceAnswers] {
            ++probes;
            return secretServiceAnswers;
        });
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSecretService> secretService = std::make_shared<FakeSecretService>();
    std::shared_ptr<PairedDeviceFileStore> file = std::make_shared<PairedDeviceFileStore>(dir.filePath("KeyloomAgent"));
    int probes = 0;
};

TEST_F(LivePairedDeviceStoreTest, WithoutSecretServiceEverythingGoesToTheFile)
{
    LivePairedDeviceStore store = make(false);
    EXPECT_TRUE(store.load().isEmpty());
    store.save({device("iPhone", "6F9619FF-8B86-D011-B42D-00C04FC964FF")});
    EXPECT_EQ(store.backend(), LivePairedDeviceStore::Backend::file);
    // One load and one save have gone through the store by now, yet the probe ran once; the count
    // is still 1 after the delete below.
    EXPECT_EQ(probes, 1) << "decided once, at first use";

    EXPECT_TRUE(QFile::exists(file->filePath()));
    EXPECT_TRUE(secretService->load().isEmpty());
    ASSERT_EQ(store.load().size(), 1);
    EXPECT_EQ(store.load()[0].name, "iPhone");

    store.deleteAll();
    EXPECT_FALSE(QFile::exists(file->filePath()));
    EXPECT_EQ(probes, 1);
}

TEST_F(LivePairedDeviceStoreTest, WithSecretServiceALeftOverFileIsRemovedOnSaveAndDelete)
{
    const PairedDevice old = device("Old phone", "0E984725-C51C-4BF4-9960-E1C80E27ABA0");
    const PairedDevice phone = device("iPhone", "6F9619FF-8B86-D011-B42D-00C04FC964FF");

    // Written straight to the file store, behind the live store's back, to stand for devices saved
    // before the Secret Service was in use.
    file->save({old});
    LivePairedDeviceStore store = make(true);
    EXPECT_TRUE(store.load().isEmpty()) << "the file is not read when the Secret Service answers";
    store.save({phone});
    EXPECT_EQ(secretService->load(), QList<PairedDevice>{phone});
    EXPECT_FALSE(QFile::exists(file->filePath()));

    // The save above removed the file, so it is put back to test the delete separately.
    file->save({old});
    store.deleteAll();
    EXPECT_TRUE(secretService->load().isEmpty());
    EXPECT_FALSE(QFile::exists(file->filePath()));
    EXPECT_EQ(probes, 1);
}

TEST_F(LivePairedDeviceStoreTest, FailedSecretServiceDeleteStillRemovesTheFileAndIsReported)
{
    LivePairedDeviceStore store = make(true);
    file->save({device("Old phone", "0E984725-C51C-4BF4-9960-E1C80E27ABA0")});
    secretService->failDeletes = true;
    // The file has to go even when the service refuses. Were the error to end the delete early,
    // the old phone would stay on disk.
    EXPECT_THROW(store.deleteAll(), SecretServicePairedDeviceStoreError);
    EXPECT_FALSE(QFile::exists(file->filePath()));
}

TEST(LivePairedDeviceStoreProbeTest, PrivateBusWithoutSecretServicePicksTheFile)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Points the session bus address at the private bus before backend() runs the probe.
    ScopedSessionBusAddress address(bus.address());
    QTemporaryDir dir;
    auto secretService = std::make_shared<InMemoryPairedDeviceStore>();
    LivePairedDeviceStore store(secretService, std::make_shared<PairedDeviceFileStore>(dir.filePath("KeyloomAgent")),
                                [] { return SecretServiceProbe::isAvailable(); });
    EXPECT_EQ(store.backend(), LivePairedDeviceStore::Backend::file);
}

TEST(LivePairedDeviceStoreProbeTest, TestSessionWithKeyringPicksTheSecretService)
{
    if (!qEnvironmentVariableIsSet("KEYLOOM_TEST_LOGS"))
        GTEST_SKIP() << "needs the test services' session bus (scripts/lib/with-test-services)";
    // Memory stores are enough on both sides, because only the choice made from the probe is
    // checked.
    LivePairedDeviceStore store(std::make_shared<InMemoryPairedDeviceStore>(), std::make_shared<InMemoryPairedDeviceStore>(),
                                [] { return SecretServiceProbe::isAvailable(); });
    EXPECT_EQ(store.backend(), LivePairedDeviceStore::Backend::secretService);
}

} // namespace
