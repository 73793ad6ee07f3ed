#include "KeyloomAgent/pairing/store/PairedDeviceStoreTasks.h"

#include "KeyloomAgentCore/RunOnPool.h"

#include <QThreadPool>

namespace keyloom::PairedDeviceStoreTasks {

namespace {

// One thread: store operations never overlap and run in the order they were asked for.
// Never destroyed, so an operation still waiting on a keyring cannot hold up the exit.
QThreadPool *storePool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return pool;
}

} // namespace

QCoro::Task<QList<PairedDevice>> load(std::shared_ptr<PairedDeviceStoring> store)
{
    const auto job = [store]() -> QList<PairedDevice> {
        try {
            return store->load();
        } catch (...) {
            return {};
        }
    };
    co_return co_await runOnPool(storePool(), job);
}

QCoro::Task<void> save(std::shared_ptr<PairedDeviceStoring> store, QList<PairedDevice> devices)
{
    const auto job = [store, devices] { store->save(devices); };
    co_await runOnPool(storePool(), job);
}

QCoro::Task<void> deleteAll(std::shared_ptr<PairedDeviceStoring> store)
{
    const auto job = [store] { store->deleteAll(); };
    co_await runOnPool(storePool(), job);
}

} // namespace keyloom::PairedDeviceStoreTasks
