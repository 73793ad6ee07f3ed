#pragma once

#include "KeyloomAgent/pairing/store/PairedDeviceStoring.h"

#include <QCoroTask>

#include <memory>

namespace keyloom {

// The store's operations as coroutines: each runs on a worker thread of its own pool, one at a
// time and in the order asked, so the awaiting thread (the main thread included) never blocks.
// Errors of save and deleteAll are rethrown to the awaiting coroutine unchanged.
namespace PairedDeviceStoreTasks {

QCoro::Task<QList<PairedDevice>> load(std::shared_ptr<PairedDeviceStoring> store);
QCoro::Task<void> save(std::shared_ptr<PairedDeviceStoring> store, QList<PairedDevice> devices);
QCoro::Task<void> deleteAll(std::shared_ptr<PairedDeviceStoring> store);

} // namespace PairedDeviceStoreTasks
} // namespace keyloom
