/*
 * Checks what the agent's view model shows as its services change, one refresh pass at a time. A
 * test builds the model with make, lets its queued listener start happen, and then stops the
 * periodic loop, so that from there on state moves only when the test awaits a pass or an action.
 * Between passes it changes the services directly: it fails the listener, enters wrong PINs, sets
 * a router hint or advances the clock. The model is expected to pick the change up on the next
 * pass.
 */
#include "KeyloomAgent/connection/ListenerService.h"
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"
#include "KeyloomAgent/shell/AgentViewModel.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/FakeMessageRouter.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"

#include "protocol/PairingQRPayload.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <vector>

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::processUntil;

namespace {

// Identifier and token are random, so two devices of the same name are still different.
PairedDevice device(const QString &name)
{
    return PairedDevice{QUuid::createUuid(), name, DeviceToken{QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        QDateTime::currentDateTimeUtc()};
}

// The view model over real pairing and connection services (on a free loopback port, with a fake
// router), a fake monotonic clock and a fixed computer name.
class AgentViewModelTest : public ::testing::Test {
protected:
    AgentViewModelTest() { keyloom::testing::ensureTestApplication(); }
    // Every listener start asks the host's name on a pool thread; none may outlive the test process.
    ~AgentViewModelTest() override { QThreadPool::globalInstance()->waitForDone(10000); }

    // Can be called again within a test to start over with other paired devices. The listener,
    // router and deck store are kept, so the caller stops the listener first. The devices go
    // straight to the pairing service, while its store starts empty.
    void make(QList<PairedDevice> paired = {}, QString name = QStringLiteral("Studio PC"))
    {
        pairing = std::make_unique<PairingService>(std::make_shared<InMemoryPairedDeviceStore>(), paired);
        computerName = std::move(name);
        // The name and clock functions read the fixture's members each time they are called, so a
        // test changes the answer by assigning to the member.
        model = std::make_unique<AgentViewModel>(AgentViewModel::Services{
            *pairing, listener, deckStore,
            [this]() -> QCoro::Task<QString> { co_return computerName; }, {}, [this] { return now; }});
    }

    // Waits for the listener start the view model queued, then stops the once-a-second loop so that
    // each test decides when a pass runs.
    void startAndHoldTheLoop()
    {
        ASSERT_TRUE(processUntil([&] { return listener.isRunning(); }));
        // Stopped before the explicit pass, so that no timed pass runs in between and uses up a
        // change the test wants to observe.
        model->stopRefreshLoop();
        await(model->refresh());
        ASSERT_TRUE(model->isListenerRunning());
    }

    // A listener that failed and was left for the view model to recover.
    void failListener()
    {
        // Not running and with an error set: together this is the state that makes a pass attempt
        // a restart.
        listener.stop();
        listener.setLastError(QStringLiteral("boom"));
    }

    // The folder comes before the deck store, whose path lies in it, and the router before the
    // listener that refers to it.
    QTemporaryDir folder;
    DeckStore deckStore{folder.filePath(QStringLiteral("decks.json"))};
    keyloom::testing::FakeMessageRouter router;
    ListenerService listener{router, nullptr, 0, QHostAddress::LocalHost};
    std::unique_ptr<PairingService> pairing;
    QString computerName;
    // Milliseconds, like the view model's own time constants. Time stands still unless a test
    // moves it.
    qint64 now = 100000;
    // Declared last and so destroyed first, while the services it refers to still exist.
    std::unique_ptr<AgentViewModel> model;
};

TEST_F(AgentViewModelTest, StartsEmptyThenShowsTheRunningListenerAndTheQRText)
{
    make();
    // Nothing runs before the event loop turns.
    EXPECT_FALSE(model->isListenerRunning());
    EXPECT_FALSE(model->hasListenerError());
    EXPECT_FALSE(model->hasConnectedPhone());
    EXPECT_EQ(model->currentPIN(), QString());
    EXPECT_EQ(model->pairingQRString(), QString());

    startAndHoldTheLoop();
    await(model->refresh());
    EXPECT_EQ(model->currentPIN(), pairing->currentPIN());
    EXPECT_EQ(model->bonjourServiceName(), QStringLiteral("Studio PC"));
    // The QR text is parsed back and compared as a payload, so the check covers the name and the
    // code but not the exact wording.
    EXPECT_EQ(PairingQRPayload::fromString(model->pairingQRString()),
              PairingQRPayload(QStringLiteral("Studio PC"), pairing->currentPairingCode()));
    EXPECT_EQ(model->pairingStatusText(), AgentViewModel::waitingText);
    EXPECT_FALSE(model->lastRecoveryAttempt().has_value()); // no error known, no restart
}

TEST_F(AgentViewModelTest, AComputerWithoutANameIsKeyloomMacInTheQRText)
{
    // A name of nothing but spaces counts as no name.
    make({}, QStringLiteral("  "));
    startAndHoldTheLoop();
    await(model->refresh());
    EXPECT_EQ(model->bonjourServiceName(), QStringLiteral("Keyloom Mac"));
    EXPECT_EQ(PairingQRPayload::fromString(model->pairingQRString())->macName, QStringLiteral("Keyloom Mac"));
}

TEST_F(AgentViewModelTest, APassWithNothingChangedAnnouncesNothing)
{
    make({device(QStringLiteral("iPhone"))});
    startAndHoldTheLoop();
    await(model->refresh());

    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject *meta = model->metaObject();
    // Starting at methodOffset leaves out the signals inherited from base classes and watches
    // those the view model declares itself.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(model.get(), meta->method(i)));
    }
    // Guards against a loop that found too few signals and would let the test pass without
    // watching anything. Adding a signal to the view model means raising this number.
    ASSERT_EQ(spies.size(), 11u);
    // The first pass comes a second later, with only the clock changed.
    now += 1000;
    await(model->refresh());
    now += AgentViewModel::nameLifetimeMs; // the name is asked again, and is the same
    await(model->refresh());
    for (const auto &spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
}

TEST_F(AgentViewModelTest, AFailedListenerIsRestartedAtMostOncePerCooldown)
{
    make();
    startAndHoldTheLoop();
    const qint64 first = now;
    failListener();
    await(model->refresh());
    // The time of the attempt is the fake clock's value, here still 100000.
    EXPECT_EQ(model->lastRecoveryAttempt(), first);
    EXPECT_FALSE(listener.lastError().has_value()); // the restart cleared it

    const struct {
        qint64 after;
        bool restarts;
    } passes[] = {{AgentViewModel::recoveryCooldownMs - 1, false}, {AgentViewModel::recoveryCooldownMs, true}};
    for (const auto &pass : passes) {
        SCOPED_TRACE(pass.after);
        failListener();
        now = first + pass.after;
        await(model->refresh());
        // A restart clears the error, so an error that is still there shows that none took place.
        EXPECT_EQ(listener.lastError().has_value(), !pass.restarts);
        EXPECT_EQ(model->hasListenerError(), !pass.restarts);
    }
    EXPECT_EQ(model->lastRecoveryAttempt(), first + AgentViewModel::recoveryCooldownMs);

    // A manual restart leaves the cool-down alone and shows the running listener.
    failListener();
    // One millisecond after the last automatic attempt, when a pass would still have to wait.
    now += 1;
    await(model->restartListener());
    EXPECT_EQ(model->lastRecoveryAttempt(), first + AgentViewModel::recoveryCooldownMs);
    EXPECT_TRUE(processUntil([&] { return listener.isRunning(); }));
    await(model->refresh());
    EXPECT_TRUE(model->isListenerRunning());
    EXPECT_FALSE(model->hasListenerError());
}

TEST_F(AgentViewModelTest, ShowingTheCodeNeedsAPairedPhoneAndLastsUntilHiddenOrUnpaired)
{
    make();
    startAndHoldTheLoop();
    await(model->showPairingCode());
    EXPECT_FALSE(model->isShowingPairingCode()); // nothing paired: the refresh turns it off at once

    // Without this the wait in startAndHoldTheLoop would be satisfied by the listener still
    // running from the first half.
    listener.stop();
    make({device(QStringLiteral("iPhone"))});
    startAndHoldTheLoop();
    // Five wrong PINs are enough to lock pairing, as the lockout test below shows. Showing the
    // code has to clear them and issue a new code.
    for (int i = 0; i < 5; ++i)
        pairing->verifySecret(PairingMethod::pin, QStringLiteral("x"));
    const QString codeBefore = pairing->currentPairingCode();
    await(model->showPairingCode());
    EXPECT_TRUE(model->isShowingPairingCode());
    EXPECT_NE(pairing->currentPairingCode(), codeBefore);
    EXPECT_EQ(pairing->failedAttempts(), 0);
    EXPECT_EQ(model->currentPIN(), pairing->currentPIN());
    // With a phone paired, a later pass leaves the code on display.
    now += 1000;
    await(model->refresh());
    EXPECT_TRUE(model->isShowingPairingCode());

    const QString shownPIN = pairing->currentPIN();
    const QString shownCode = pairing->currentPairingCode();
    // Hiding changes only what is shown: the PIN and the code stay the same, so a phone that has
    // already read them is not cut off.
    await(model->hidePairingCode());
    EXPECT_FALSE(model->isShowingPairingCode());
    EXPECT_EQ(pairing->currentPIN(), shownPIN);
    EXPECT_EQ(pairing->currentPairingCode(), shownCode);

    await(model->showPairingCode());
    // Removing the last phone ends the display without a call to hide it.
    await(model->unpairAll());
    EXPECT_FALSE(model->isShowingPairingCode());
    EXPECT_FALSE(model->hasPairedDevices());
}

TEST_F(AgentViewModelTest, ThePairingLineNamesThePhonesOrTheLockout)
{
    make({device(QStringLiteral("Anna's iPhone")), device(QStringLiteral("Work iPhone"))});
    startAndHoldTheLoop();
    await(model->refresh());
    EXPECT_EQ(model->pairingStatusText(), QStringLiteral("Anna's iPhone, Work iPhone"));

    listener.stop();
    make();
    startAndHoldTheLoop();
    // Created after the start, so that only the change from the waiting text to the lockout text
    // is counted.
    QSignalSpy statusChanged(model.get(), &AgentViewModel::pairingStatusTextChanged);
    for (int i = 0; i < 5; ++i)
        pairing->verifySecret(PairingMethod::pin, QStringLiteral("x"));
    await(model->refresh());
    EXPECT_TRUE(model->isLockedOut());
    EXPECT_EQ(model->pairingStatusText(), AgentViewModel::lockedOutText);
    EXPECT_EQ(statusChanged.count(), 1);
}

TEST_F(AgentViewModelTest, ADismissedHintStaysAwayUntilTheRouterSetsANewOne)
{
    make();
    startAndHoldTheLoop();
    router.coachMessage = QStringLiteral("Allow it");
    await(model->refresh());
    EXPECT_EQ(model->shortcutCoachMessage(), QStringLiteral("Allow it"));
    await(model->dismissShortcutCoach());
    EXPECT_FALSE(model->hasShortcutCoachMessage());
    // A further pass reads the router again and must not bring the dismissed hint back.
    await(model->refresh());
    EXPECT_FALSE(model->hasShortcutCoachMessage());
    router.coachMessage = QStringLiteral("Allow it again");
    await(model->refresh());
    EXPECT_EQ(model->shortcutCoachMessage(), QStringLiteral("Allow it again"));
}

} // namespace
