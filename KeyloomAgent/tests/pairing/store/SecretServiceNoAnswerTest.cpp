// A Secret Service that owns its name but never answers: every store operation gives up at its
// time-out instead of hanging. libsecret keeps the first session bus it meets for the whole process,
// so this runs in its own executable, on a bus of its own.
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"

#include "KeyloomAgent/pairing/store/SecretServiceProbe.h"
#include "KeyloomAgentCore/tests/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <optional>

using namespace keyloom;
using namespace keyloom::testing;

namespace {

// Takes every call and never replies.
class SilentObject : public QDBusVirtualObject {
public:
    // Nothing is described to callers that introspect the object.
    QString introspect(const QString &) const override { return {}; }
    // Returning true tells Qt that the message is dealt with, so it sends no reply of its own.
    // With false Qt would answer with an error at once, and no time-out would ever be reached.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true;
    }
    // Atomic because the service thread counts while the test's thread reads.
    std::atomic<int> calls = 0;
};

// Running out of time cancels the pending call, so the errors below carry this code and not one
// for a time-out.
constexpr int cancelledCode = 19; // G_IO_ERROR_CANCELLED

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "SecretServiceNoAnswerTest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

class SecretServiceNoAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The silent service takes calls on a thread of its own while the test's thread waits.
        serviceThread.start();
        object->moveToThread(&serviceThread);
    }
    void TearDown() override
    {
        // Empty when the test stopped before it connected.
        if (silent) {
            silent->unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
            // Qt closes a named connection only when its last QDBusConnection copy is gone, so
            // this copy is dropped before the disconnect.
            silent.reset();
            QDBusConnection::disconnectFromBus(connectionName);
        }
        serviceThread.quit();
        serviceThread.wait();
        // Deleted only after its thread has ended, so no call can still be running in it.
        delete object;
    }

    const QString connectionName = QStringLiteral("silent-secrets");
    QThread serviceThread;
    SilentObject *object = new SilentObject;
    std::optional<QDBusConnection> silent;
};

TEST_F(SecretServiceNoAnswerTest, OperationsGiveUpAtTheirTimeOut)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Declared after the bus, so it is destroyed first, while the bus object still exists.
    ScopedSessionBusAddress address(bus.address());

    silent = QDBusConnection::connectToBus(bus.address(), connectionName);
    ASSERT_TRUE(silent->isConnected());
    // SubPath makes the object take calls to every path below the root, whichever one a client
    // picks. It is registered before the service name, so that no caller can find the name without
    // the object.
    ASSERT_TRUE(silent->registerVirtualObject(QStringLiteral("/"), object, QDBusConnection::SubPath));
    ASSERT_TRUE(silent->registerService(QStringLiteral("org.freedesktop.secrets")));
    // The probe says yes although the service never replies: a name with an owner is enough for
    // it.
    EXPECT_TRUE(SecretServiceProbe::isAvailable());

    SecretServicePairedDeviceStore store(std::chrono::milliseconds(1500));
    // Load turns the time-out into an empty list, while save and deleteAll below throw.
    EXPECT_TRUE(store.load().isEmpty());

    const PairedDevice phone{QUuid::createUuid(), QStringLiteral("iPhone"),
                             DeviceToken{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                             QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
    try {
        store.save({phone});
        ADD_FAILURE() << "save reported success";
    } catch (const SecretServicePairedDeviceStoreError &error) {
        EXPECT_EQ(error, SecretServicePairedDeviceStoreError::saveFailed(cancelledCode));
    }
    try {
        store.deleteAll();
        ADD_FAILURE() << "deleteAll reported success";
    } catch (const SecretServicePairedDeviceStoreError &error) {
        EXPECT_EQ(error, SecretServicePairedDeviceStoreError::deleteFailed(cancelledCode));
    }
    // Shows that the failures came from unanswered calls and not from a bus that was never
    // reached.
    EXPECT_GT(object->calls.load(), 0) << "the calls never reached the silent service";
}

TEST(SecretServiceProbeTest, ProbeOfABusWithoutSecretServiceSaysNo)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    ScopedSessionBusAddress address(bus.address());
    EXPECT_FALSE(SecretServiceProbe::isAvailable());
}

TEST(SecretServiceProbeTest, ServiceThatIsListedButDoesNotStartSaysNo)
{
    // The bus can start this service on demand, but /bin/false exits at once without taking the
    // name.
    PrivateSessionBus bus({{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/bin/false")}});
    ASSERT_TRUE(bus.isRunning());
    ScopedSessionBusAddress address(bus.address());
    EXPECT_FALSE(SecretServiceProbe::isAvailable());
}

TEST(SecretServiceProbeTest, ProbeWithoutAnyBusSaysNo)
{
    ScopedSessionBusAddress address(QStringLiteral("unix:path=/nonexistent/keyloom-no-bus"));
    EXPECT_FALSE(SecretServiceProbe::isAvailable());
}

} // namespace
