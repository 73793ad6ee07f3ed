/*
 * Checks how SystemActionRunner maps an action id to one call on a volume controller, and an
 * exception from that call to an error result. runNow does the work on the calling thread, while
 * run hands it to a worker thread and returns a task. One table drives both ways over a counting
 * mock; a scripted controller then records order and threads, which shows that separate runners
 * share one worker.
 */
#include "KeyloomAgentCore/MockVolumeController.h"
#include "KeyloomAgentCore/SystemActionRunner.h"
#include "KeyloomAgentCore/linux/PulseAudioVolumeError.h"
#include "KeyloomAgentCore/tests/support/ExecutorResultPrinting.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace keyloom {

namespace {

// QCoro::waitFor spins an event loop, which needs an application object, so the tests that await
// call this first. The one that uses only runNow does without.
QCoreApplication &app()
{
    return test::application<QCoreApplication>("SystemActionRunnerTest");
}

// Must stay above runCases, which reads it while being built: objects at namespace scope in one
// source file are initialized from top to bottom.
const QString simulatedText = QString::fromUtf8(MockVolumeError(MockVolumeError::simulated).what());

struct Counts {
    int up = 0, down = 0, mute = 0;
    bool operator==(const Counts &) const = default;
};

Counts countsOf(const MockVolumeController &mock)
{
    return {mock.volumeUpCount, mock.volumeDownCount, mock.toggleMuteCount};
}

// counts is what the mock must show afterwards; {} means that no call was completed.
struct RunCase {
    const char *actionId;
    bool shouldThrow;
    SystemActionResult expected;
    Counts counts;
};

// Ids match exactly: a capital, a leading space or a mere prefix makes them unknown. With a
// throwing mock a known id gives failed and leaves the counts at zero. "nope" stays unknown even
// then, because the id is settled before the controller is touched.
const RunCase runCases[] = {
    {"system.volume.up", false, SystemActionResult::ok("system.volume.up"), {1, 0, 0}},
    {"system.volume.down", false, SystemActionResult::ok("system.volume.down"), {0, 1, 0}},
    {"system.volume.mute", false, SystemActionResult::ok("system.volume.mute"), {0, 0, 1}},
    {"system.volume.Up", false, SystemActionResult::error("system.volume.Up", ActionErrorCode::unknown, "Unknown action"), {}},
    {"", false, SystemActionResult::error("", ActionErrorCode::unknown, "Unknown action"), {}},
    {" system.volume.up", false, SystemActionResult::error(" system.volume.up", ActionErrorCode::unknown, "Unknown action"), {}},
    {"system.volume", false, SystemActionResult::error("system.volume", ActionErrorCode::unknown, "Unknown action"), {}},
    {"system.volume.up", true, SystemActionResult::error("system.volume.up", ActionErrorCode::failed, simulatedText), {}},
    {"system.volume.down", true, SystemActionResult::error("system.volume.down", ActionErrorCode::failed, simulatedText), {}},
    {"system.volume.mute", true, SystemActionResult::error("system.volume.mute", ActionErrorCode::failed, simulatedText), {}},
    {"nope", true, SystemActionResult::error("nope", ActionErrorCode::unknown, "Unknown action"), {}},
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// of a case.
void PrintTo(const RunCase &c, std::ostream *out)
{
    *out << (*c.actionId ? c.actionId : "<empty>") << (c.shouldThrow ? " throwing" : "");
}

class SystemActionRunnerCases : public ::testing::TestWithParam<RunCase> {};

TEST_P(SystemActionRunnerCases, SynchronousAndOnTheWorkerAlike)
{
    app();
    const RunCase &c = GetParam();
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "run" : "runNow");
        // A new mock for each pass, otherwise the second pass would add to the counts of the
        // first.
        auto mock = std::make_shared<MockVolumeController>();
        mock->shouldThrow = c.shouldThrow;
        const SystemActionRunner runner(mock);
        const QString id = QString::fromUtf8(c.actionId);
        // Waiting directly on the task works because failures come back as results, not as
        // exceptions.
        const SystemActionResult result = onWorker ? QCoro::waitFor(runner.run(id)) : runner.runNow(id);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(countsOf(*mock), c.counts);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SystemActionRunnerCases, ::testing::ValuesIn(runCases));

// Throws what it is given, and records where and in which order it was called.
class ScriptedController : public VolumeControlling {
public:
    std::function<void()> fail = [] {};
    // calls and threads grow together, so the same index in both describes one call.
    QList<QString> calls;
    QList<QThread *> threads;

    void volumeUp() override { record(QStringLiteral("up")); }
    void volumeDown() override { record(QStringLiteral("down")); }
    void toggleMute() override { record(QStringLiteral("mute")); }

private:
    void record(const QString &call)
    {
        {
            // Only the two appends are guarded; fail() runs after the lock is released. As the
            // call is noted first, one that throws is recorded too.
            QMutexLocker lock(&mutex);
            calls.append(call);
            threads.append(QThread::currentThread());
        }
        fail();
    }
    // The tests read the lists without taking it, which relies on every task having been awaited
    // by then.
    QMutex mutex;
};

TEST(SystemActionRunner, ReportsTheControllersOwnErrorText)
{
    struct Case {
        std::function<void()> fail;
        QString message;
    };
    // The runtime_error text is given as UTF-8 bytes and must arrive decoded, with \xc3\xa4 as one
    // letter. The thrown int is no std::exception and has no text, so a general sentence takes its
    // place.
    const Case cases[] = {
        {[] { throw PulseAudioVolumeError::noOutputDevice(); }, QStringLiteral("No audio output device found.")},
        {[] { throw PulseAudioVolumeError::writeVolumeFailed(-3); }, QStringLiteral("Could not change volume (error -3).")},
        {[] { throw std::runtime_error("Lautst\xc3\xa4rke"); }, QStringLiteral("Lautst\u00e4rke")},
        {[] { throw 42; }, QStringLiteral("The operation couldn\u2019t be completed.")},
    };
    for (const Case &c : cases) {
        auto controller = std::make_shared<ScriptedController>();
        controller->fail = c.fail;
        EXPECT_EQ(SystemActionRunner(controller).runNow(QStringLiteral("system.volume.mute")),
                  SystemActionResult::error(QStringLiteral("system.volume.mute"), ActionErrorCode::failed, c.message));
    }
}

TEST(SystemActionRunner, RunsActionsOneAfterAnotherOffTheCallingThreadInOrder)
{
    app();
    auto controller = std::make_shared<ScriptedController>();
    const SystemActionRunner runner(controller);
    // The copy and the temporary runner further down test that order holds across runners, not
    // just within one.
    const SystemActionRunner copy = runner;

    // All asked before any is awaited: the worker takes them in the order asked.
    std::vector<QCoro::Task<SystemActionResult>> tasks;
    // A QCoro task starts running when its coroutine is called, so each of these lines has already
    // asked for its action before the next one does.
    tasks.push_back(runner.run(QStringLiteral("system.volume.up")));
    tasks.push_back(copy.run(QStringLiteral("system.volume.mute")));
    tasks.push_back(runner.run(QStringLiteral("system.volume.down")));
    tasks.push_back(SystemActionRunner(controller).run(QStringLiteral("system.volume.up")));
    QList<SystemActionResult> results;
    for (auto &task : tasks)
        results.append(QCoro::waitFor(task));

    EXPECT_EQ(controller->calls, (QList<QString>{"up", "mute", "down", "up"}));
    ASSERT_EQ(controller->threads.size(), 4);
    for (QThread *thread : controller->threads) {
        EXPECT_NE(thread, QThread::currentThread());
        // One and the same thread for all four calls, whichever runner asked; this is what keeps
        // them in order.
        EXPECT_EQ(thread, controller->threads.first());
    }
    EXPECT_EQ(results.at(1), SystemActionResult::ok(QStringLiteral("system.volume.mute")));
}

TEST(SystemActionRunner, OutlivesTheRunnerThatStartedIt)
{
    app();
    auto controller = std::make_shared<ScriptedController>();
    // The runner is destroyed when the lambda returns, before anyone waits on the task. The test
    // still holds the controller, so only the runner's lifetime is being tried.
    QCoro::Task<SystemActionResult> task = [&] {
        const SystemActionRunner runner(controller);
        return runner.run(QStringLiteral("system.volume.down"));
    }();
    EXPECT_EQ(QCoro::waitFor(task), SystemActionResult::ok(QStringLiteral("system.volume.down")));
    EXPECT_EQ(controller->calls, QList<QString>{QStringLiteral("down")});
}

} // namespace
} // namespace keyloom
