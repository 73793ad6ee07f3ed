/*
 * Checks that the coroutine wrappers around a device store run its blocking calls on another
 * thread and hand its errors back unchanged. A recording store notes the thread of each call
 * before it does the work or throws, and the tests wait for each task with QCoro::waitFor before
 * starting the next. Errors take a detour: a coroutine catches them and returns them as a value,
 * which the test then rethrows to check type and content.
 */
#include "KeyloomAgent/pairing/store/PairedDeviceStoreTasks.h"

#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <mutex>
#include <vector>

using namespace keyloom;

namespace {

// QCoreApplication keeps references to argc and argv, so both are static and outlive the call. The
// instance is built on the first call, which has to come before a test waits on a task.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "PairedDeviceStoreTasksTest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

PairedDevice device(const char *name)
{
    return PairedDevice{QUuid::createUuid(), QString::fromUtf8(name),
                        DeviceToken{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                        QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
}

// Records the thread of each call and fails on demand.
class RecordingStore final : public PairedDeviceStoring {
public:
    QList<PairedDevice> load() override
    {
        record();
        return memory.load();
    }
    // The call is recorded before it can fail, and a failed write leaves memory as it was.
    void save(const QList<PairedDevice> &devices) override
    {
        record();
        if (failWrites)
            throw SecretServicePairedDeviceStoreError::saveFailed(7);
        memory.save(devices);
    }
    void deleteAll() override
    {
        record();
        if (failWrites)
            throw SecretServicePairedDeviceStoreError::deleteFailed(8);
        memory.deleteAll();
    }

    // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
    std::vector<QThread *> threads()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Not guarded by the mutex: set it before a task starts, not while one runs.
    bool failWrites = false;

private:
    void record()
    {
        std::lock_guard lock(mutex);
        calls.push_back(QThread::currentThread());
    }
    // Guards calls alone. The memory store relies on the tests running one operation at a time.
    std::mutex mutex;
    std::vector<QThread *> calls;
    InMemoryPairedDeviceStore memory;
};

TEST(PairedDeviceStoreTasksTest, OperationsRunOffTheCallingThread)
{
    app();
    auto store = std::make_shared<RecordingStore>();
    const QList<PairedDevice> phone{device("iPhone")};

    QCoro::waitFor(PairedDeviceStoreTasks::save(store, phone));
    EXPECT_EQ(QCoro::waitFor(PairedDeviceStoreTasks::load(store)), phone);
    QCoro::waitFor(PairedDeviceStoreTasks::deleteAll(store));
    EXPECT_TRUE(QCoro::waitFor(PairedDeviceStoreTasks::load(store)).isEmpty());

    const std::vector<QThread *> threads = store->threads();
    // Save, load, deleteAll and load again make four calls.
    ASSERT_EQ(threads.size(), 4u);
    for (QThread *thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
}

// QCoro::waitFor never returns when the awaited task throws: catch inside a coroutine of our own.
struct Outcome {
    // Null means that the operation succeeded.
    std::exception_ptr failure;
};

// The store is taken by value, so the coroutine's frame keeps it alive across the suspension. With
// saving false the operation is deleteAll.
QCoro::Task<Outcome> failureOf(std::shared_ptr<PairedDeviceStoring> store, bool saving)
{
    const QList<PairedDevice> devices{device("iPhone")};
    try {
        if (saving)
            co_await PairedDeviceStoreTasks::save(store, devices);
        else
            co_await PairedDeviceStoreTasks::deleteAll(store);
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

TEST(PairedDeviceStoreTasksTest, StoreErrorsReachTheAwaitingCoroutineUnchanged)
{
    app();
    auto store = std::make_shared<RecordingStore>();
    store->failWrites = true;
    struct Case {
        bool saving;
        SecretServicePairedDeviceStoreError expected;
    };
    // The two codes differ, so an error from the wrong operation would not pass.
    const Case cases[] = {
        {true, SecretServicePairedDeviceStoreError::saveFailed(7)},
        {false, SecretServicePairedDeviceStoreError::deleteFailed(8)},
    };
    for (const Case &c : cases) {
        const std::exception_ptr failure = QCoro::waitFor(failureOf(store, c.saving)).failure;
        // Has to stop the test here, because rethrowing a null exception_ptr is undefined.
        ASSERT_TRUE(failure) << "reported success";
        try {
            std::rethrow_exception(failure);
        } catch (const SecretServicePairedDeviceStoreError &error) {
            EXPECT_EQ(error, c.expected);
        } catch (...) {
            ADD_FAILURE() << "another error came back";
        }
    }
}

} // namespace
