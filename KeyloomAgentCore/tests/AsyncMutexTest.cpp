/*
 * Checks that a coroutine mutex serves its waiters in the order they asked, frees itself when a
 * holder throws, and lets a lock outlive the mutex. The holders write to one shared log on both
 * sides of a gate, so the order of the entries shows who held the lock when.
 */
#include "KeyloomAgentCore/AsyncMutex.h"
#include "KeyloomAgentCore/tests/support/Gate.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

using namespace keyloom;
using keyloom::testing::processUntil;

namespace {

// Holds the lock until the gate opens, noting when it got in and out.
QCoro::Task<void> hold(AsyncMutex &mutex, QString name, QStringList &log, keyloom::testing::Gate &gate)
{
    AsyncMutex::Lock lock = co_await mutex.lock();
    log.append(name + QStringLiteral(" in"));
    co_await gate.wait();
    log.append(name + QStringLiteral(" out"));
}

QCoro::Task<void> failWhileHolding(AsyncMutex &mutex)
{
    AsyncMutex::Lock lock = co_await mutex.lock();
    throw std::runtime_error("failed while holding");
}

TEST(AsyncMutexTest, HoldersTakeTurnsInTheOrderTheyAsked)
{
    keyloom::test::application<QCoreApplication>("AsyncMutexTest");
    AsyncMutex mutex;
    QStringList log;
    keyloom::testing::Gate gate;

    // A QCoro task runs at once until it first suspends: a takes the free mutex and stops at the
    // gate, while b and c queue for the lock. Hence one log entry and two waiters before the gate
    // opens.
    QCoro::Task<void> first = hold(mutex, QStringLiteral("a"), log, gate);
    QCoro::Task<void> second = hold(mutex, QStringLiteral("b"), log, gate);
    QCoro::Task<void> third = hold(mutex, QStringLiteral("c"), log, gate);
    EXPECT_EQ(log, QStringList{QStringLiteral("a in")});
    EXPECT_EQ(mutex.waiting(), 2u);

    gate.open();
    // Three holders log twice each, so six entries mean that the last one is past its gate. Its
    // lock goes as the coroutine ends, right after that entry, so the mutex is already free when
    // it is checked below.
    ASSERT_TRUE(processUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutexTest, AnExceptionReleasesTheLockAndALockMayOutliveItsMutex)
{
    keyloom::test::application<QCoreApplication>("AsyncMutexTest");
    AsyncMutex mutex;
    // The exception stays in the task, which is not awaited here. Unwinding has destroyed the lock
    // by the time the call returns.
    QCoro::Task<void> failing = failWhileHolding(mutex);
    EXPECT_FALSE(mutex.isLocked());

    auto shortLived = std::make_unique<AsyncMutex>();
    AsyncMutex::Lock kept;
    // The lambda has a name because its coroutine reaches the captures through the closure object,
    // which must live until the coroutine is done.
    auto take = [&]() -> QCoro::Task<void> { kept = co_await shortLived->lock(); };
    QCoro::Task<void> taking = take();
    ASSERT_TRUE(kept.ownsLock());
    shortLived.reset();
    kept.unlock(); // must not touch the destroyed mutex
    EXPECT_FALSE(kept.ownsLock());
}

} // namespace
