#pragma once

#include "protocol/PairedDevice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace keyloom {

class DeckStore;
class ListenerService;
class PairingService;

// The agent's state as the menu shows it, copied from the pairing and connection services once a
// second, and the menu's actions on them. Restarts a failed listener at most once per cool-down.
// Main thread only. A field set to the value it holds announces nothing, so an idle menu is not redrawn.
class AgentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPIN READ currentPIN NOTIFY currentPINChanged)
    Q_PROPERTY(QString pairingQRString READ pairingQRString NOTIFY pairingQRStringChanged)
    Q_PROPERTY(QString bonjourServiceName READ bonjourServiceName NOTIFY bonjourServiceNameChanged)
    Q_PROPERTY(QStringList pairedDeviceNames READ pairedDeviceNames NOTIFY pairedDevicesChanged)
    Q_PROPERTY(bool hasPairedDevices READ hasPairedDevices NOTIFY pairedDevicesChanged)
    Q_PROPERTY(bool isLockedOut READ isLockedOut NOTIFY isLockedOutChanged)
    Q_PROPERTY(bool isListenerRunning READ isListenerRunning NOTIFY isListenerRunningChanged)
    Q_PROPERTY(bool hasListenerError READ hasListenerError NOTIFY listenerErrorChanged)
    Q_PROPERTY(QString listenerError READ listenerErrorText NOTIFY listenerErrorChanged)
    Q_PROPERTY(bool hasConnectedPhone READ hasConnectedPhone NOTIFY hasConnectedPhoneChanged)
    Q_PROPERTY(bool hasShortcutCoachMessage READ hasShortcutCoachMessage NOTIFY shortcutCoachMessageChanged)
    Q_PROPERTY(QString shortcutCoachMessage READ shortcutCoachMessageText NOTIFY shortcutCoachMessageChanged)
    Q_PROPERTY(bool isShowingPairingCode READ isShowingPairingCode NOTIFY isShowingPairingCodeChanged)
    Q_PROPERTY(QString pairingStatusText READ pairingStatusText NOTIFY pairingStatusTextChanged)

public:
    // Milliseconds on a monotonic clock: the cool-down must not follow changes of the wall clock.
    using MonotonicClock = std::function<qint64()>;
    // The computer's user-visible name ("Keyloom Mac" when it has none).
    using NameSource = std::function<QCoro::Task<QString>()>;
    // Everything the listener needs before it may start (deck storage, the paired devices).
    using Preparation = std::function<QCoro::Task<void>()>;

    struct Services {
        PairingService &pairing;
        ListenerService &listener;
        DeckStore &deckStore;
        NameSource computerName;
        Preparation prepare;
        MonotonicClock clock; // QElapsedTimer's when not given
    };

    static constexpr qint64 recoveryCooldownMs = 5000;
    static constexpr qint64 refreshIntervalMs = 1000;
    // How long a looked-up computer name is used before it is asked again: asking every second
    // would wake the host-name service each time.
    static constexpr qint64 nameLifetimeMs = 60000;

    static inline const QString alreadyRunningText = QStringLiteral("Listener is already running.");
    static inline const QString lockedOutText = QStringLiteral("Pairing locked — too many failed attempts");
    static inline const QString waitingText = QStringLiteral("Waiting for iPhone to scan QR");

    // The services must outlive the view model. Queues the refresh loop and the first listener start;
    // both run once the event loop turns.
    explicit AgentViewModel(Services services, QObject *parent = nullptr);
    ~AgentViewModel() override;

    const QString &currentPIN() const { return m_currentPIN; }
    const QString &pairingQRString() const { return m_pairingQRString; }
    const QString &bonjourServiceName() const { return m_bonjourServiceName; }
    const QList<PairedDevice> &pairedDevices() const { return m_pairedDevices; }
    QStringList pairedDeviceNames() const;
    bool hasPairedDevices() const { return !m_pairedDevices.isEmpty(); }
    bool isLockedOut() const { return m_isLockedOut; }
    bool isListenerRunning() const { return m_isListenerRunning; }
    const std::optional<QString> &listenerError() const { return m_listenerError; }
    bool hasListenerError() const { return m_listenerError.has_value(); }
    QString listenerErrorText() const { return m_listenerError.value_or(QString()); }
    bool hasConnectedPhone() const { return m_hasConnectedPhone; }
    const std::optional<QString> &shortcutCoachMessage() const { return m_shortcutCoachMessage; }
    bool hasShortcutCoachMessage() const { return m_shortcutCoachMessage.has_value(); }
    QString shortcutCoachMessageText() const { return m_shortcutCoachMessage.value_or(QString()); }
    bool isShowingPairingCode() const { return m_isShowingPairingCode; }
    QString pairingStatusText() const;
    std::optional<qint64> lastRecoveryAttempt() const { return m_lastRecoveryAttempt; }

    DeckStore &deckStore() const { return m_services.deckStore; }
    ListenerService &listenerService() const { return m_services.listener; }

    QCoro::Task<void> refresh();
    // Replaces a running loop with a new one.
    void startRefreshLoop();
    void stopRefreshLoop();
    QCoro::Task<void> startListener();
    QCoro::Task<void> attemptAutomaticRecoveryIfNeeded();

    QCoro::Task<void> restartListener();
    QCoro::Task<void> showPairingCode();
    QCoro::Task<void> hidePairingCode();
    QCoro::Task<void> unpairAll();
    QCoro::Task<void> dismissShortcutCoach();

    // The menu's buttons: each starts its action and returns at once.
    Q_INVOKABLE void requestRestartListener();
    Q_INVOKABLE void requestShowPairingCode();
    Q_INVOKABLE void requestHidePairingCode();
    Q_INVOKABLE void requestUnpairAll();
    Q_INVOKABLE void requestDismissShortcutCoach();

Q_SIGNALS:
    void currentPINChanged();
    void pairingQRStringChanged();
    void bonjourServiceNameChanged();
    void pairedDevicesChanged();
    void isLockedOutChanged();
    void isListenerRunningChanged();
    void listenerErrorChanged();
    void hasConnectedPhoneChanged();
    void shortcutCoachMessageChanged();
    void isShowingPairingCodeChanged();
    void pairingStatusTextChanged();

private:
    template <typename T, typename Signal>
    void assign(T &field, T value, Signal changed);
    void setPairedDevices(QList<PairedDevice> devices);
    void setLockedOut(bool lockedOut);
    void setListenerError(std::optional<QString> text);
    void setShowingPairingCode(bool showing);
    void restartListenerNow();
    QCoro::Task<void> refreshName();
    QCoro::Task<void> runRefreshLoop(quint64 generation);

    Services m_services;

    QString m_currentPIN;
    QString m_pairingQRString;
    QString m_bonjourServiceName;
    QList<PairedDevice> m_pairedDevices;
    bool m_isLockedOut = false;
    bool m_isListenerRunning = false;
    std::optional<QString> m_listenerError;
    bool m_hasConnectedPhone = false;
    std::optional<QString> m_shortcutCoachMessage;
    bool m_isShowingPairingCode = false;

    quint64 m_refreshGeneration = 0; // a loop of an older generation ends at its next turn
    std::optional<qint64> m_lastRecoveryAttempt;
    std::optional<QString> m_computerName;
    std::optional<qint64> m_nameLookedUpAt;
    bool m_nameLookupRunning = false;
};

} // namespace keyloom
