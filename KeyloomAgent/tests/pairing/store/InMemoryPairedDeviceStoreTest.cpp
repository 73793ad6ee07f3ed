/*
 * Checks that the in-memory store returns exactly the list saved last, and that threads sharing it
 * see complete lists.
 */
#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace keyloom;

namespace {

PairedDevice device(const char *name)
{
    return PairedDevice{QUuid::createUuid(), QString::fromUtf8(name),
                        DeviceToken{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                        QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
}

TEST(InMemoryPairedDeviceStoreTest, StartsEmptyAndHoldsTheLastSavedList)
{
    InMemoryPairedDeviceStore store;
    EXPECT_TRUE(store.load().isEmpty());
    const QList<PairedDevice> two{device("iPhone"), device("iPad")};
    store.save(two);
    EXPECT_EQ(store.load(), two);
    store.save({two[1]});
    EXPECT_EQ(store.load(), QList<PairedDevice>{two[1]});
    store.deleteAll();
    EXPECT_TRUE(store.load().isEmpty());
}

TEST(InMemoryPairedDeviceStoreTest, SharedBetweenThreadsEveryLoadSeesAWholeList)
{
    InMemoryPairedDeviceStore store;
    // The lists differ in length and content, so a mixture would equal neither.
    const QList<PairedDevice> lists[] = {{device("A")}, {device("B"), device("C")}};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Threads alternate: at i = 0, thread 0 saves the first list and thread 1 the
                // second.
                store.save(lists[(t + i) % 2]);
                const QList<PairedDevice> seen = store.load();
                // Another thread may have saved since this one did, so either list is right.
                EXPECT_TRUE(seen == lists[0] || seen == lists[1]);
            }
        });
    }
    for (auto &writer : writers)
        writer.join();
}

} // namespace
