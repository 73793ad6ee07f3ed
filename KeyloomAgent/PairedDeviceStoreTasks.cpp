#include "KeyloomAgent/PairedDeviceStoreTasks.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>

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

// A plain function, not a coroutine: GCC 12 destroys a lambda taken by value as a coroutine parameter twice.
template <typename Operation>
QFuture<std::exception_ptr> startCatching(Operation operation)
{
    return QtConcurrent::run(storePool(), [operation]() -> std::exception_ptr {
        try {
            operation();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

} // namespace

QCoro::Task<QList<PairedDevice>> load(std::shared_ptr<PairedDeviceStoring> store)
{
    QFuture<QList<PairedDevice>> loaded = QtConcurrent::run(storePool(), [store]() -> QList<PairedDevice> {
        try {
            return store->load();
        } catch (...) {
            return {};
        }
    });
    co_return co_await loaded;
}

QCoro::Task<void> save(std::shared_ptr<PairedDeviceStoring> store, QList<PairedDevice> devices)
{
    QFuture<std::exception_ptr> done = startCatching([store, devices] { store->save(devices); });
    const std::exception_ptr failure = co_await done;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> deleteAll(std::shared_ptr<PairedDeviceStoring> store)
{
    QFuture<std::exception_ptr> done = startCatching([store] { store->deleteAll(); });
    const std::exception_ptr failure = co_await done;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace keyloom::PairedDeviceStoreTasks
