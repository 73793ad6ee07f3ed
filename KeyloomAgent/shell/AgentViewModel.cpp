/*
 * Mirrors the pairing and listener services into cached fields and signals what changed. A refresh
 * loop polls them, while each menu action changes a service first and then runs an extra refresh,
 * so the menu need not wait for the next poll. Everything shares one thread, but coroutines
 * interleave at each co_await: a refresh from an action can overlap the loop's, and the object may
 * be destroyed meanwhile. Members are therefore touched after an await only once a QPointer shows
 * that the view model still exists.
 */
#include "KeyloomAgent/shell/AgentViewModel.h"

#include "KeyloomAgent/connection/ListenerService.h"
#include "KeyloomAgent/connection/ListenerServiceError.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgent/trace/DebugTrace.h"

#include "protocol/PairingQRPayload.h"

#include <QElapsedTimer>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <utility>

namespace keyloom {

namespace {

AgentViewModel::MonotonicClock steadyClock()
{
    // Shared, because a std::function is copyable and its copies must all read the same timer.
    // Readings are milliseconds since this call, so only differences between them mean anything.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    return [started] { return started->elapsed(); };
}

// Turns a caught exception into menu text by rethrowing it and sorting by type. The listener's own
// error type is tried first, so its localized text is used rather than what(). The pointer must
// not be null; the callers pass std::current_exception() from inside a catch block.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ListenerServiceError &listenerError) {
        return listenerError.localizedDescription();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

AgentViewModel::AgentViewModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Filled in before the loop starts, since each refresh reads the clock to age the computer
    // name and calling an empty std::function would throw.
    if (!m_services.clock)
        m_services.clock = steadyClock();
    // Both begin once the event loop turns, the loop first.
    startRefreshLoop();
    QPointer<AgentViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->startListener();
        },
        Qt::QueuedConnection);
}

AgentViewModel::~AgentViewModel()
{
    stopRefreshLoop();
}

// Stores a value and emits its signal, or does neither when nothing changed. The field is written
// before the signal goes out, so a slot that reads the property back gets the new value.
template <typename T, typename Signal>
void AgentViewModel::assign(T &field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(this->*changed)();
}

QStringList AgentViewModel::pairedDeviceNames() const
{
    QStringList names;
    for (const PairedDevice &device : m_pairedDevices)
        names.append(device.name);
    return names;
}

// Paired devices take precedence over the lock-out: with devices named A and B the text is "A, B"
// even while pairing is locked. The waiting text needs both no device and no lock-out.
QString AgentViewModel::pairingStatusText() const
{
    if (!m_pairedDevices.isEmpty())
        return pairedDeviceNames().join(QStringLiteral(", "));
    if (m_isLockedOut)
        return lockedOutText;
    return waitingText;
}

void AgentViewModel::setPairedDevices(QList<PairedDevice> devices)
{
    // The status text is derived from two fields and has its own signal, so it is compared before
    // and after the assignment.
    const QString statusBefore = pairingStatusText();
    assign(m_pairedDevices, std::move(devices), &AgentViewModel::pairedDevicesChanged);
    if (pairingStatusText() != statusBefore)
        Q_EMIT pairingStatusTextChanged();
}

void AgentViewModel::setLockedOut(bool lockedOut)
{
    // While a device is paired, a lock-out changes isLockedOut but not the status text, and then
    // only the first signal is emitted.
    const QString statusBefore = pairingStatusText();
    assign(m_isLockedOut, lockedOut, &AgentViewModel::isLockedOutChanged);
    if (pairingStatusText() != statusBefore)
        Q_EMIT pairingStatusTextChanged();
}

void AgentViewModel::setListenerError(std::optional<QString> text)
{
    assign(m_listenerError, std::move(text), &AgentViewModel::listenerErrorChanged);
}

void AgentViewModel::setShowingPairingCode(bool showing)
{
    assign(m_isShowingPairingCode, showing, &AgentViewModel::isShowingPairingCodeChanged);
}

// Makes one pass over the services. Everything up to the name lookup runs without suspending, so
// the pairing and listener fields are current as soon as the call returns, even if the caller does
// not await the task.
QCoro::Task<void> AgentViewModel::refresh()
{
    QPointer<AgentViewModel> self(this);
    PairingService &pairing = m_services.pairing;
    ListenerService &listener = m_services.listener;

    assign(m_currentPIN, pairing.currentPIN(), &AgentViewModel::currentPINChanged);
    setPairedDevices(pairing.pairedDevices());
    setLockedOut(pairing.isLockedOut());

    assign(m_isListenerRunning, listener.isRunning(), &AgentViewModel::isListenerRunningChanged);
    setListenerError(listener.lastError());
    assign(m_hasConnectedPhone, !listener.pushConnections().isEmpty(), &AgentViewModel::hasConnectedPhoneChanged);
    assign(m_shortcutCoachMessage, listener.shortcutCoachMessage(), &AgentViewModel::shortcutCoachMessageChanged);

    // The code stays on show only while a phone is paired and another one may still replace it.
    if (m_pairedDevices.isEmpty())
        setShowingPairingCode(false);
    else if (m_isShowingPairingCode && !pairing.replacementPairingEnabled())
        setShowingPairingCode(false);

    QCoro::Task<void> naming = refreshName();
    co_await naming;
    if (!self)
        co_return;
    // The fallback holds until a first lookup succeeds; later failures leave the last good name in
    // place.
    assign(m_bonjourServiceName, m_computerName.value_or(QStringLiteral("Keyloom Mac")),
           &AgentViewModel::bonjourServiceNameChanged);

    // Built after the name is settled, so a renamed computer reaches the QR string in the same
    // pass. A payload that yields no URL leaves the string empty.
    const PairingQRPayload payload(m_bonjourServiceName, m_services.pairing.currentPairingCode());
    const std::optional<QString> url = payload.url();
    assign(m_pairingQRString, url.value_or(QString()), &AgentViewModel::pairingQRStringChanged);

    // Recovery needs a recorded error: a listener that is stopped without one is left alone.
    if (!m_isListenerRunning && m_listenerError) {
        QCoro::Task<void> recovering = attemptAutomaticRecoveryIfNeeded();
        co_await recovering;
    }
}

QCoro::Task<void> AgentViewModel::refreshName()
{
    const qint64 now = m_services.clock();
    // With a lookup stamped at 10000, a pass at 69999 still uses the name (59999 < 60000) and one
    // at 70000 asks again. Without a stamp the name counts as stale.
    const bool fresh = m_nameLookedUpAt && now - *m_nameLookedUpAt < nameLifetimeMs;
    if (fresh || m_nameLookupRunning || !m_services.computerName)
        co_return;
    QPointer<AgentViewModel> self(this);
    // Set before the await, so that a refresh overlapping this one skips the lookup instead of
    // starting a second.
    m_nameLookupRunning = true;
    QString name;
    try {
        QCoro::Task<QString> lookup = m_services.computerName();
        name = co_await lookup;
    } catch (const std::exception &) {
        name.clear();
    }
    if (!self)
        co_return;
    m_nameLookupRunning = false;
    // The clock is read again, so the lifetime counts from the answer, not the request. Failed and
    // blank lookups are stamped too, which keeps them from being repeated on every pass.
    m_nameLookedUpAt = m_services.clock();
    if (!name.trimmed().isEmpty())
        m_computerName = name;
}

void AgentViewModel::startRefreshLoop()
{
    // The increment outdates any earlier loop: if generation 1 is running, it sees 2 at its next
    // check and ends, while the new loop carries 2.
    auto loop = runRefreshLoop(++m_refreshGeneration);
    Q_UNUSED(loop);
}

// Outdates the current loop without starting another. A refresh already under way still runs to
// its end.
void AgentViewModel::stopRefreshLoop()
{
    ++m_refreshGeneration;
}

// Polls until its generation is outdated or the view model is gone. Passes of one loop cannot
// overlap, as each is awaited before the next begins.
QCoro::Task<void> AgentViewModel::runRefreshLoop(quint64 generation)
{
    QPointer<AgentViewModel> self(this);
    // The first pass waits for the event loop, like the listener start queued beside it.
    QCoro::Task<void> firstTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await firstTurn;
    while (self && self->m_refreshGeneration == generation) {
        QCoro::Task<void> refreshing = self->refresh();
        co_await refreshing;
        // Checked here as well as in the loop condition, so a stopped loop ends now instead of
        // sleeping through one more interval.
        if (!self || self->m_refreshGeneration != generation)
            co_return;
        // The pause begins when the pass has ended: a pass of 200 ms puts about 1200 ms between
        // two starts.
        QCoro::Task<void> sleeping = QCoro::sleepFor(std::chrono::milliseconds(refreshIntervalMs));
        co_await sleeping;
    }
}

// Runs the preparation to its end before starting the listener, so that no connection is accepted
// ahead of it. A failed preparation does not prevent the start.
QCoro::Task<void> AgentViewModel::startListener()
{
    QPointer<AgentViewModel> self(this);
    if (m_services.prepare) {
        try {
            QCoro::Task<void> preparing = m_services.prepare();
            co_await preparing;
        } catch (const std::exception &) {
            // Best effort: the decks fall back to their defaults, the paired devices to none.
        }
        if (!self)
            co_return;
    }
    try {
        m_services.listener.start();
    } catch (const ListenerServiceError &error) {
        setListenerError(error.kind() == ListenerServiceError::Kind::alreadyRunning ? alreadyRunningText
                                                                                      : error.localizedDescription());
    } catch (...) {
        setListenerError(describe(std::current_exception()));
    }
    QCoro::Task<void> refreshing = refresh();
    co_await refreshing;
}

// Stops the listener and clears its retry count and last error before starting it, so an error
// read afterwards belongs to the new attempt. Exceptions pass through; both callers catch them.
void AgentViewModel::restartListenerNow()
{
    ListenerService &listener = m_services.listener;
    listener.stop();
    listener.setPortConflictRetries(0);
    listener.setLastError(std::nullopt);
    listener.start();
}

QCoro::Task<void> AgentViewModel::attemptAutomaticRecoveryIfNeeded()
{
    const qint64 now = m_services.clock();
    // After an attempt at 20000, a pass at 24000 returns here and one at 25000 tries again. The
    // first failure has no stamp and is handled at once.
    if (m_lastRecoveryAttempt && now - *m_lastRecoveryAttempt < recoveryCooldownMs)
        co_return;
    // Stamped before the attempt, so one that fails also starts the cool-down.
    m_lastRecoveryAttempt = now;
    DebugTrace::log(QStringLiteral("post-fix-v4"), QStringLiteral("E"),
                    QStringLiteral("AgentViewModel.attemptAutomaticRecoveryIfNeeded"),
                    QStringLiteral("Auto-recovering failed listener"),
                    {{QStringLiteral("error"), m_listenerError.value_or(QStringLiteral("unknown"))}});
    try {
        restartListenerNow();
        // The refresh that led here read the listener before the restart, so its state is copied
        // again; calling refresh() instead could lead back into this method.
        assign(m_isListenerRunning, m_services.listener.isRunning(), &AgentViewModel::isListenerRunningChanged);
        setListenerError(m_services.listener.lastError());
    } catch (...) {
        setListenerError(describe(std::current_exception()));
    }
}

// The user's restart neither waits for the recovery cool-down nor resets it.
QCoro::Task<void> AgentViewModel::restartListener()
{
    DebugTrace::log(QStringLiteral("post-fix-v4"), QStringLiteral("E"), QStringLiteral("AgentViewModel.restartListener"),
                    QStringLiteral("Manual listener restart requested"));
    try {
        restartListenerNow();
    } catch (...) {
        setListenerError(describe(std::current_exception()));
    }
    QCoro::Task<void> refreshing = refresh();
    co_await refreshing;
}

QCoro::Task<void> AgentViewModel::showPairingCode()
{
    m_services.pairing.showPairingCode();
    setShowingPairingCode(true);
    // This pass can clear the flag just set: with no paired device, or with replacement pairing
    // not enabled, the code is not kept on show.
    QCoro::Task<void> refreshing = refresh();
    co_await refreshing;
}

QCoro::Task<void> AgentViewModel::hidePairingCode()
{
    m_services.pairing.hidePairingCode();
    setShowingPairingCode(false);
    QCoro::Task<void> refreshing = refresh();
    co_await refreshing;
}

QCoro::Task<void> AgentViewModel::unpairAll()
{
    QPointer<AgentViewModel> self(this);
    try {
        QCoro::Task<void> unpairing = m_services.pairing.unpair();
        co_await unpairing;
    } catch (const std::exception &) {
        // The refresh shows whatever the pairing service still holds.
    }
    // Unpairing may suspend before the refresh, so this action has to check for itself that the
    // view model survived.
    if (!self)
        co_return;
    setShowingPairingCode(false);
    QCoro::Task<void> refreshing = refresh();
    co_await refreshing;
}

QCoro::Task<void> AgentViewModel::dismissShortcutCoach()
{
    m_services.listener.clearShortcutCoachMessage();
    QCoro::Task<void> refreshing = refresh();
    co_await refreshing;
}

// A QCoro task starts when it is called and goes on after its handle is dropped, so the action
// runs up to its first suspension before this returns and finishes from the event loop. The other
// request methods work the same way.
void AgentViewModel::requestRestartListener()
{
    auto action = restartListener();
    Q_UNUSED(action);
}

void AgentViewModel::requestShowPairingCode()
{
    auto action = showPairingCode();
    Q_UNUSED(action);
}

void AgentViewModel::requestHidePairingCode()
{
    auto action = hidePairingCode();
    Q_UNUSED(action);
}

void AgentViewModel::requestUnpairAll()
{
    auto action = unpairAll();
    Q_UNUSED(action);
}

void AgentViewModel::requestDismissShortcutCoach()
{
    auto action = dismissShortcutCoach();
    Q_UNUSED(action);
}

} // namespace keyloom
