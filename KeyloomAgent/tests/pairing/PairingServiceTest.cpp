/*
 * Drives a PairingService through pairing, replacement, unpairing and reloading, and checks its
 * replies, device list, secrets and failure counter against what the store was asked to do. The
 * fixture joins the service to an in-memory store and a random source, both with flags a test
 * flips to force a failure at a chosen moment. Service calls are coroutines, so the helpers wait
 * for the result and let a thrown error reach the test. A successful pairing changes the PIN and
 * the code, so tests read them just before use or keep an old copy to compare. The final test
 * swaps in the real file store on a full file system.
 */
#include "KeyloomAgent/pairing/DeviceTokenDigest.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgent/pairing/store/PairedDeviceFileStore.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"
#include "KeyloomAgentCore/tests/support/SmallTmpfs.h"

#include "protocol/MessageFactory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::processUntil;

namespace {

// A type of its own, so a test can tell the store's own error from the PairingServiceError that
// the service raises.
class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An in-memory store that can be told to fail, or to hold a save until the test lets it go.
// Its operations run on the store worker thread.
class ScriptedStore : public PairedDeviceStoring {
public:
    // The flags are atomic because the test thread sets them while the worker thread reads them
    // inside a store operation.
    std::atomic<bool> failSave = false;
    std::atomic<bool> failDelete = false;
    std::atomic<bool> holdSave = false;
    // The two semaphores form a handshake: save() releases saveEntered once it has reached the
    // hold, and the test releases saveMayFinish to let it go on. Waiting for the first proves that
    // the save is really under way.
    QSemaphore saveEntered;
    QSemaphore saveMayFinish;

    QList<PairedDevice> load() override
    {
        std::lock_guard lock(m_mutex);
        return m_devices;
    }
    // The call is noted first, so calls() also lists attempts that fail. The list is replaced
    // last, so a refused save leaves the earlier devices in place, as a test that reads load()
    // afterwards relies on.
    void save(const QList<PairedDevice> &devices) override
    {
        note(QStringLiteral("save"));
        // The mutex is not held during this wait; otherwise calls() and load() on the test thread
        // would block until the save was released.
        if (holdSave) {
            saveEntered.release();
            // The limit of ten seconds turns a forgotten release into an error instead of a test
            // that hangs.
            if (!saveMayFinish.tryAcquire(1, 10000))
                throw StoreFailure("the test never released the save");
        }
        if (failSave)
            throw StoreFailure("save refused");
        std::lock_guard lock(m_mutex);
        m_devices = devices;
    }
    void deleteAll() override
    {
        // note() locks the same non-recursive mutex, so it has to run before the lock below is
        // taken.
        note(QStringLiteral("deleteAll"));
        if (failDelete)
            throw StoreFailure("delete refused");
        std::lock_guard lock(m_mutex);
        m_devices.clear();
    }
    // Returns a copy made under the lock, so the test can inspect it while the worker adds more
    // calls.
    QStringList calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void note(const QString &call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }

    std::mutex m_mutex;
    QList<PairedDevice> m_devices;
    QStringList m_calls;
};

// The system source until told to fail.
struct SwitchableRandom {
    // Shared rather than held by value: each source made from this struct keeps a pointer to the
    // one flag, so flipping it later also affects a service that already exists.
    std::shared_ptr<std::atomic<bool>> failing = std::make_shared<std::atomic<bool>>(false);

    SecureRandom::Source source() const
    {
        // While the flag is set the source reports failure without touching the buffer, since the
        // && stops before fill().
        return [failing = failing](std::span<std::byte> buffer) { return !*failing && SecureRandom::fill(buffer); };
    }
};

// Two fixed ids, so a test can say whether a request comes from the paired phone again or from a
// different one.
const QUuid kPhoneA = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kPhoneB = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

PairRequestPayload request(PairingMethod method, const QString &secret, const QUuid &deviceId,
                           const QString &name = QStringLiteral("iPhone"))
{
    return MessageFactory::pairRequest(method, secret, name, deviceId, QUuid()).payload;
}

// A PIN that is not the current one but has the right shape.
QString wrongPIN(const PairingService &service)
{
    // With the current PIN 000000 this gives 000001, with any other PIN it gives 000000. The
    // answer holds only until the PIN changes, so it is worked out anew for each attempt.
    return service.currentPIN() == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
}

struct PairingServiceTest : ::testing::Test {
    PairingServiceTest() { keyloom::testing::ensureTestApplication(); }

    // The store and the random source are declared before the service because members are
    // initialised in this order and the service's initialiser uses both.
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    SwitchableRandom random;
    std::unique_ptr<PairingService> service = std::make_unique<PairingService>(store, QList<PairedDevice>{},
                                                                               random.source());

    // Waits for the reply. A refusal comes back as a failed response, while a store or random
    // failure arrives as an exception, which the caller has to catch.
    PairingResponse pair(PairingMethod method, const QString &secret, const QUuid &deviceId,
                         const QUuid &requestId = QUuid::createUuid())
    {
        return await(service->handlePairRequest(request(method, secret, deviceId), requestId));
    }
    // Pairs with the current PIN and returns the token.
    QString pairWithPIN(const QUuid &deviceId)
    {
        // The PIN is read at the moment of the call, so the helper works repeatedly although each
        // success replaces the PIN.
        const PairingResponse response = pair(PairingMethod::pin, service->currentPIN(), deviceId);
        EXPECT_TRUE(response.isOk());
        return response.isOk() ? response.ok()->payload.token : QString();
    }
    static PairingFailureReason reasonOf(const PairingResponse &response)
    {
        EXPECT_FALSE(response.isOk());
        return response.isOk() ? PairingFailureReason::unauthorized : response.fail()->payload.reason;
    }
};

// Follows one successful pairing through everything it changes: the reply, the device list, the
// store, both secrets and the token lookup.
TEST_F(PairingServiceTest, PINPairingRepliesWithATokenAndRotatesTheSecrets)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(service->currentPIN()).hasMatch());
    EXPECT_EQ(service->currentPairingCode().size(), 43);
    const QString pinBefore = service->currentPIN();
    const QString codeBefore = service->currentPairingCode();
    const QUuid requestId = QUuid::createUuid();

    const PairingResponse response = pair(PairingMethod::pin, pinBefore, kPhoneA, requestId);

    ASSERT_TRUE(response.isOk());
    EXPECT_EQ(response.ok()->type, QStringLiteral("pair.ok"));
    EXPECT_EQ(response.ok()->id, requestId);
    const QString token = response.ok()->payload.token;
    // The shape of an upper-case random UUID without braces: the third group starts with the
    // version digit 4 and the fourth with 8, 9, A or B.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(token)
                    .hasMatch())
        << token.toStdString();
    // An assertion that stops the test, because the lines below index the first device.
    ASSERT_EQ(service->pairedDevices().size(), 1);
    EXPECT_EQ(service->pairedDevices()[0].id, kPhoneA);
    EXPECT_EQ(service->pairedDevices()[0].name, QStringLiteral("iPhone"));
    EXPECT_EQ(service->pairedDevices()[0].token.value, token);
    // The list in memory and the saved one must agree once the reply is out, or a restart would
    // lose the phone.
    EXPECT_EQ(store->load(), service->pairedDevices());
    EXPECT_NE(service->currentPIN(), pinBefore);
    EXPECT_NE(service->currentPairingCode(), codeBefore);
    EXPECT_EQ(service->failedAttempts(), 0);
    EXPECT_FALSE(service->replacementPairingEnabled());

    ASSERT_TRUE(service->pairedDevice(token).has_value());
    EXPECT_EQ(service->pairedDevice(token)->id, kPhoneA);
    // The lookup is case-sensitive, so a token has to be presented exactly as it was issued.
    EXPECT_FALSE(service->pairedDevice(token.toLower()).has_value());
    // A used PIN cannot pair again.
    EXPECT_EQ(reasonOf(pair(PairingMethod::pin, pinBefore, kPhoneA)), PairingFailureReason::invalidPIN);
}

TEST_F(PairingServiceTest, QRPairingAcceptsOnlyTheCurrentCodeAndNeverLocksOut)
{
    // Eight tries go past the five that lock PIN entry, so a counter shared with the code would
    // show up here as a lockout.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const PairingResponse response = pair(PairingMethod::qr, QStringLiteral("not-the-code"), kPhoneA);
        ASSERT_EQ(reasonOf(response), PairingFailureReason::invalidCode);
        EXPECT_EQ(response.fail()->payload.message, QStringLiteral("Invalid pairing code"));
    }
    EXPECT_EQ(service->failedAttempts(), 0);
    EXPECT_TRUE(pair(PairingMethod::qr, service->currentPairingCode(), kPhoneA).isOk());
}

// The first four wrong PINs are answered with invalidPIN; the fifth reaches the limit and is
// itself answered with lockout.
TEST_F(PairingServiceTest, FiveWrongPINsLockOutPINPairingButNotQR)
{
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const PairingResponse response = pair(PairingMethod::pin, wrongPIN(*service), kPhoneA);
        ASSERT_EQ(reasonOf(response), PairingFailureReason::invalidPIN) << attempt;
        EXPECT_EQ(response.fail()->payload.message, QStringLiteral("Invalid PIN"));
    }
    const PairingResponse fifth = pair(PairingMethod::pin, wrongPIN(*service), kPhoneA);
    EXPECT_EQ(reasonOf(fifth), PairingFailureReason::lockout);
    EXPECT_EQ(fifth.fail()->payload.message, QStringLiteral("Too many failed PIN attempts"));
    EXPECT_TRUE(service->isLockedOut());

    // Even the right PIN is refused now, and the refusal is not counted again.
    EXPECT_EQ(reasonOf(pair(PairingMethod::pin, service->currentPIN(), kPhoneA)), PairingFailureReason::lockout);
    // Five wrong entries were counted and the sixth request, made during the lockout, was not, so
    // the counter stays at 5.
    EXPECT_EQ(service->failedAttempts(), 5);

    // The code still works during a lockout, and pairing with it is what clears both the counter
    // and the lock.
    EXPECT_TRUE(pair(PairingMethod::qr, service->currentPairingCode(), kPhoneA).isOk());
    EXPECT_EQ(service->failedAttempts(), 0);
    EXPECT_FALSE(service->isLockedOut());
}

TEST_F(PairingServiceTest, MalformedPINsCountAsWrongOnes)
{
    const QString pin = service->currentPIN();
    // For a PIN of 482913 the entries are 48291, 48a913, 4829130 and an empty string. Four entries
    // stay below the limit of five, so each one still gets invalidPIN rather than lockout.
    const QStringList malformed{pin.left(5), pin.left(2) + QLatin1Char('a') + pin.mid(3), pin + QLatin1Char('0'),
                                QString()};
    for (const QString &entered : malformed)
        EXPECT_EQ(reasonOf(pair(PairingMethod::pin, entered, kPhoneA)), PairingFailureReason::invalidPIN)
            << entered.toStdString();
    EXPECT_EQ(service->failedAttempts(), malformed.size());
}

TEST_F(PairingServiceTest, AnotherPhoneIsRefusedWhilePairedWithoutCountingItsPIN)
{
    const QString firstToken = pairWithPIN(kPhoneA);
    // Both the right and a wrong PIN get alreadyPaired, which shows that the device id is checked
    // before the secret. A stranger's guesses therefore cannot use up the attempts of the paired
    // phone.
    for (const QString &secret : {service->currentPIN(), wrongPIN(*service)}) {
        const PairingResponse response = pair(PairingMethod::pin, secret, kPhoneB);
        ASSERT_EQ(reasonOf(response), PairingFailureReason::alreadyPaired);
        EXPECT_EQ(response.fail()->payload.message, PairingService::alreadyPairedMessage);
    }
    EXPECT_EQ(reasonOf(pair(PairingMethod::qr, service->currentPairingCode(), kPhoneB)),
              PairingFailureReason::alreadyPaired);
    EXPECT_EQ(service->failedAttempts(), 0);
    EXPECT_TRUE(service->pairedDevice(firstToken).has_value());

    // The paired phone itself may pair again; its old token stops working.
    const QString secondToken = pairWithPIN(kPhoneA);
    EXPECT_NE(secondToken, firstToken);
    EXPECT_FALSE(service->pairedDevice(firstToken).has_value());
    EXPECT_TRUE(service->pairedDevice(secondToken).has_value());
    // Pairing again replaces the entry of the same device id instead of adding a second one.
    EXPECT_EQ(service->pairedDevices().size(), 1);
}

TEST_F(PairingServiceTest, ShowingThePairingCodeLetsAnotherPhoneReplaceThePairedOne)
{
    const QString firstToken = pairWithPIN(kPhoneA);
    (void)pair(PairingMethod::pin, wrongPIN(*service), kPhoneA);
    // The paired phone gets past the device check, so its wrong PIN does count. The counter must
    // be above zero here for the reset below to show.
    ASSERT_EQ(service->failedAttempts(), 1);
    const QString pinBefore = service->currentPIN();
    const QString codeBefore = service->currentPairingCode();

    // Showing the code does three things at once: it allows replacement, clears the counter and
    // draws new secrets.
    service->showPairingCode();
    EXPECT_TRUE(service->replacementPairingEnabled());
    EXPECT_EQ(service->failedAttempts(), 0);
    EXPECT_NE(service->currentPIN(), pinBefore);
    EXPECT_NE(service->currentPairingCode(), codeBefore);

    const QString secondToken = pairWithPIN(kPhoneB);
    EXPECT_FALSE(service->pairedDevice(firstToken).has_value());
    ASSERT_TRUE(service->pairedDevice(secondToken).has_value());
    EXPECT_EQ(service->pairedDevice(secondToken)->id, kPhoneB);
    // Permission to replace is used up by one pairing, so phone A, now the other phone, is refused
    // until the code is shown again.
    EXPECT_FALSE(service->replacementPairingEnabled());
    EXPECT_EQ(reasonOf(pair(PairingMethod::pin, service->currentPIN(), kPhoneA)),
              PairingFailureReason::alreadyPaired);

    // Hiding turns replacement off and keeps the secrets.
    service->showPairingCode();
    const QString shownPIN = service->currentPIN();
    service->hidePairingCode();
    EXPECT_FALSE(service->replacementPairingEnabled());
    EXPECT_EQ(service->currentPIN(), shownPIN);
    // The PIN itself is still current, so the refusal can only come from replacement being off.
    EXPECT_EQ(reasonOf(pair(PairingMethod::pin, shownPIN, kPhoneA)), PairingFailureReason::alreadyPaired);
}

TEST_F(PairingServiceTest, AFailedSaveChangesNothingAndGivesNoAnswer)
{
    const QString firstToken = pairWithPIN(kPhoneA);
    // Replacement has to be on, or phone B would be refused before the save is reached. The two
    // wrong PINs that follow give the counter a value that a mistaken reset would lose.
    service->showPairingCode();
    (void)pair(PairingMethod::pin, wrongPIN(*service), kPhoneB);
    (void)pair(PairingMethod::pin, wrongPIN(*service), kPhoneB);
    const QList<PairedDevice> devicesBefore = service->pairedDevices();
    const QString pin = service->currentPIN();
    const QString code = service->currentPairingCode();
    store->failSave = true;

    // Caught by hand rather than with EXPECT_THROW, so that the error code can be checked too.
    try {
        (void)pair(PairingMethod::pin, pin, kPhoneB);
        ADD_FAILURE() << "a failed save was answered";
    } catch (const PairingServiceError &error) {
        EXPECT_EQ(error.code(), PairingServiceError::Code::persistenceFailed);
    }

    // The save comes before any change to the service's state: devices, secrets, the counter of 2
    // and the replacement permission are all as they were.
    EXPECT_EQ(service->pairedDevices(), devicesBefore);
    EXPECT_TRUE(service->pairedDevice(firstToken).has_value());
    EXPECT_EQ(service->currentPIN(), pin);
    EXPECT_EQ(service->currentPairingCode(), code);
    EXPECT_EQ(service->failedAttempts(), 2);
    EXPECT_TRUE(service->replacementPairingEnabled());
    EXPECT_EQ(store->load(), devicesBefore);

    // Once the store works again the same secret pairs.
    store->failSave = false;
    EXPECT_TRUE(pair(PairingMethod::pin, pin, kPhoneB).isOk());
}

TEST_F(PairingServiceTest, UnpairForgetsThePhoneAndRotatesTheSecrets)
{
    const QString token = pairWithPIN(kPhoneA);
    // Turns replacement on and, with the wrong PIN below, sets the counter to 1, so that unpairing
    // has both to clear.
    service->showPairingCode();
    (void)pair(PairingMethod::pin, wrongPIN(*service), kPhoneB);
    const QString pin = service->currentPIN();
    const QString code = service->currentPairingCode();

    await(service->unpair());

    EXPECT_TRUE(service->pairedDevices().isEmpty());
    EXPECT_FALSE(service->pairedDevice(token).has_value());
    EXPECT_FALSE(service->replacementPairingEnabled());
    EXPECT_NE(service->currentPIN(), pin);
    EXPECT_NE(service->currentPairingCode(), code);
    EXPECT_EQ(service->failedAttempts(), 0);
    EXPECT_TRUE(store->load().isEmpty());
    // When the delete succeeds it is the last store call; no empty list is saved after it.
    EXPECT_EQ(store->calls().last(), QStringLiteral("deleteAll"));
}

TEST_F(PairingServiceTest, UnpairWhoseDeleteFailsStillLeavesNothingPairedAfterARestart)
{
    const QString token = pairWithPIN(kPhoneA);
    const QString pin = service->currentPIN();
    store->failDelete = true;

    await(service->unpair()); // the empty list saved instead: not an error

    EXPECT_TRUE(service->pairedDevices().isEmpty());
    EXPECT_NE(service->currentPIN(), pin);
    // The whole history is save, deleteAll, save: the first from pairing, the last from the
    // fallback. Taking the final two of three skips the pairing.
    EXPECT_EQ(store->calls().mid(store->calls().size() - 2), (QStringList{"deleteAll", "save"}));

    // A second service over the same store plays the part of a restart, as it knows only what was
    // saved.
    PairingService restarted(store);
    await(restarted.loadPairedDevices());
    EXPECT_TRUE(restarted.pairedDevices().isEmpty());
    EXPECT_FALSE(restarted.pairedDevice(token).has_value());
}

TEST_F(PairingServiceTest, UnpairReportsTheDeleteErrorWhenTheStoreCannotBeEmptiedEither)
{
    const QString token = pairWithPIN(kPhoneA);
    const QString pin = service->currentPIN();
    store->failDelete = true;
    store->failSave = true;

    // The store's own error comes through as it is, unlike a failed save during pairing, which the
    // service turns into a PairingServiceError.
    EXPECT_THROW(await(service->unpair()), StoreFailure);

    // The running service forgets the phone and changes its PIN even though the store could not be
    // emptied.
    EXPECT_TRUE(service->pairedDevices().isEmpty());
    EXPECT_FALSE(service->pairedDevice(token).has_value());
    EXPECT_NE(service->currentPIN(), pin);
}

TEST_F(PairingServiceTest, WithoutSecureRandomNoSecretIsHandedOutAndNothingPairs)
{
    *random.failing = true;
    // The flag is set before this service is built, so it starts without a PIN or a code. The
    // fixture's own service was built while random data was available.
    PairingService starved(store, {}, random.source());
    EXPECT_EQ(starved.currentPIN(), QString());
    EXPECT_EQ(starved.currentPairingCode(), QString());

    // An empty secret must not match the missing code or PIN.
    for (const PairingMethod method : {PairingMethod::qr, PairingMethod::pin}) {
        // An empty secret would equal an empty PIN or code in a plain comparison, while 000000 has
        // the shape of a real PIN; both must be refused for either method.
        for (const QString &secret : {QString(), QStringLiteral("000000")}) {
            const PairingResponse response =
                await(starved.handlePairRequest(request(method, secret, kPhoneA), QUuid::createUuid()));
            EXPECT_FALSE(response.isOk()) << rawValue(method).toStdString() << " " << secret.toStdString();
        }
    }
    EXPECT_TRUE(starved.pairedDevices().isEmpty());
    EXPECT_EQ(starved.failedAttempts(), 0);

    // Showing the code again gives no old value either.
    *random.failing = false;
    // The first showing draws real secrets and the second cannot, so the checks below prove that
    // the earlier values are dropped, not kept on show.
    service->showPairingCode();
    *random.failing = true;
    service->showPairingCode();
    EXPECT_EQ(service->currentPIN(), QString());
    EXPECT_EQ(service->currentPairingCode(), QString());
}

TEST_F(PairingServiceTest, NoTokenMeansNoAnswerAndNoChange)
{
    (void)pair(PairingMethod::pin, wrongPIN(*service), kPhoneA);
    // The secrets were drawn while the source worked, so the PIN is right and the request gets as
    // far as making a token.
    const QString pin = service->currentPIN();
    *random.failing = true;

    try {
        (void)pair(PairingMethod::pin, pin, kPhoneA);
        ADD_FAILURE() << "paired without a token";
    } catch (const PairingServiceError &error) {
        EXPECT_EQ(error.code(), PairingServiceError::Code::randomSourceFailed);
    }
    EXPECT_TRUE(service->pairedDevices().isEmpty());
    EXPECT_EQ(service->currentPIN(), pin);
    EXPECT_EQ(service->failedAttempts(), 1);
    // Not even a save was tried, so the token is made before the store is touched.
    EXPECT_TRUE(store->calls().isEmpty());
}

TEST_F(PairingServiceTest, PairRequestsAndUnpairingNeverInterleave)
{
    const QString pin = service->currentPIN();
    // Set before the pairing starts, so its save stops midway and leaves a window in which the
    // unpair could cut in.
    store->holdSave = true;
    std::optional<PairingResponse> paired;
    bool unpaired = false;
    // Named closures: a coroutine lambda must outlive its suspended calls.
    auto pairOnce = [&]() -> QCoro::Task<void> {
        paired = co_await service->handlePairRequest(request(PairingMethod::pin, pin, kPhoneA), QUuid::createUuid());
    };
    auto unpairOnce = [&]() -> QCoro::Task<void> {
        co_await service->unpair();
        unpaired = true;
    };
    // QCoro tasks start running when called, so this order puts the pairing first and the unpair
    // behind it.
    QCoro::Task<void> pairing = pairOnce();
    QCoro::Task<void> unpairing = unpairOnce();

    // Blocking without running events is fine here, because the save reaches the hold on the
    // worker thread.
    ASSERT_TRUE(store->saveEntered.tryAcquire(1, 10000));
    // The unpair waits for the pairing, which has not changed the list yet.
    processUntil([] { return false; }, 50);
    // The events run before this gave a premature unpair the chance to act; a deleteAll in the
    // list would mean that it had not waited.
    EXPECT_EQ(store->calls(), QStringList{"save"});
    EXPECT_TRUE(service->pairedDevices().isEmpty());
    EXPECT_FALSE(unpaired);

    // One release is enough: holdSave stays on, but deleteAll() does not look at it and a delete
    // that succeeds needs no further save.
    store->saveMayFinish.release();
    ASSERT_TRUE(processUntil([&] { return paired.has_value() && unpaired; }));
    EXPECT_TRUE(paired->isOk());
    EXPECT_EQ(store->calls(), (QStringList{"save", "deleteAll"}));
    EXPECT_TRUE(service->pairedDevices().isEmpty());
    // The pairing was answered with a valid token, yet the unpair that ran after it has already
    // made the token useless.
    EXPECT_FALSE(service->pairedDevice(paired->ok()->payload.token).has_value());
}

TEST_F(PairingServiceTest, LoadsThePairedDevicesAndMatchesStoredDigests)
{
    const QString token = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");
    const PairedDevice plain{kPhoneA, QStringLiteral("iPhone"), DeviceToken{token},
                             QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    PairedDevice digest = plain;
    // The same device as it looks when the store holds a digest in place of the token.
    digest.token.value = DeviceTokenDigest::digestForm(token);

    for (const PairedDevice &stored : {plain, digest}) {
        store->save({stored});
        PairingService loaded(store);
        // Constructing the service does not read the store; the list is there only after this
        // call.
        await(loaded.loadPairedDevices());
        ASSERT_EQ(loaded.pairedDevices(), QList<PairedDevice>{stored});
        EXPECT_TRUE(loaded.pairedDevice(token).has_value());
        EXPECT_FALSE(loaded.pairedDevice(token.toLower()).has_value());
        // The stored digest is not accepted as a token itself: only the text it was made from
        // matches.
        EXPECT_FALSE(loaded.pairedDevice(digest.token.value).has_value());
        EXPECT_FALSE(loaded.pairedDevice(QStringLiteral("x")).has_value());
    }
}

TEST(PairingOnAFullDiskTest, TheFileKeepsThePairedPhoneAndNoPairOkIsSent)
{
    KEYLOOM_ON_SMALL_TMPFS(disk, 64);
    const auto store = std::make_shared<PairedDeviceFileStore>(disk + QStringLiteral("/KeyloomAgent"));
    PairingService service(store);
    const PairingResponse first = await(
        service.handlePairRequest(request(PairingMethod::pin, service.currentPIN(), kPhoneA), QUuid::createUuid()));
    ASSERT_TRUE(first.isOk());
    const QString token = first.ok()->payload.token;
    const QList<PairedDevice> paired = service.pairedDevices();
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exact bytes are kept, so that any rewriting of the file by the failed saves can be seen
    // at the end.
    const QByteArray saved = file.readAll();
    file.close();
    ASSERT_TRUE(test::fillFileSystem(disk));

    // The same phone pairs again, then another one with the code on show: neither can be saved.
    service.showPairingCode();
    // Built after showPairingCode(), which changes the secrets. The second request can be prepared
    // ahead because the first one's failed save leaves the code as it is.
    const PairRequestPayload requests[] = {request(PairingMethod::pin, service.currentPIN(), kPhoneA),
                                           request(PairingMethod::qr, service.currentPairingCode(), kPhoneB)};
    for (const PairRequestPayload &payload : requests) {
        SCOPED_TRACE(payload.deviceId.toString().toStdString());
        try {
            (void)await(service.handlePairRequest(payload, QUuid::createUuid()));
            ADD_FAILURE() << "answered although the paired device was not saved";
        } catch (const PairingServiceError &error) {
            EXPECT_EQ(error.code(), PairingServiceError::Code::persistenceFailed);
        }
        EXPECT_EQ(service.pairedDevices(), paired);
        EXPECT_TRUE(service.pairedDevice(token).has_value());
    }

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Failed saves must not shorten or alter the existing file, or the first phone would be lost
    // at the next start.
    EXPECT_EQ(file.readAll(), saved);
    // After a restart the first phone is still the paired one.
    PairingService restarted(std::make_shared<PairedDeviceFileStore>(store->folder()));
    await(restarted.loadPairedDevices());
    EXPECT_TRUE(restarted.pairedDevice(token).has_value());
}

} // namespace
