#pragma once

#include "KeyloomAgentCore/AsyncMutex.h"
#include "KeyloomAgent/pairing/store/PairedDeviceStoring.h"

#include "protocol/PairedDevice.h"
#include "protocol/PairingEngine.h"
#include "protocol/Payloads.h"
#include "protocol/SecureRandom.h"
#include "protocol/StringEnum.h"
#include "protocol/WireMessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace keyloom {

// Why a pair request got no answer at all.
class PairingServiceError : public std::exception {
public:
    enum class Code {
        persistenceFailed,  // the paired device could not be saved
        randomSourceFailed, // no secure random bytes for the new token
    };

    explicit PairingServiceError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    const char *what() const noexcept override;
    bool operator==(const PairingServiceError &other) const { return m_code == other.m_code; }

private:
    Code m_code;
};

enum class SecretCheckResult { accepted, invalidPIN, invalidCode, lockout };
constexpr auto enumTable(SecretCheckResult)
{
    return EnumTable<SecretCheckResult, 4>{{
        {SecretCheckResult::accepted, "accepted"},
        {SecretCheckResult::invalidPIN, "invalidPIN"},
        {SecretCheckResult::invalidCode, "invalidCode"},
        {SecretCheckResult::lockout, "lockout"},
    }};
}

// The answer to one pair request: "pair.ok" with the new token or "pair.fail", with the request's id.
struct PairingResponse {
    std::variant<WireMessage<PairOKPayload>, WireMessage<PairFailPayload>> message;

    bool isOk() const { return message.index() == 0; }
    const WireMessage<PairOKPayload> *ok() const { return std::get_if<0>(&message); }
    const WireMessage<PairFailPayload> *fail() const { return std::get_if<1>(&message); }

    bool operator==(const PairingResponse &) const = default;
};

// Everything the agent knows about pairing: the PIN and QR code on show, the failed-PIN counter, the
// paired phones and whether another phone may replace the paired one. Confined to the main thread.
// Pair requests, unpairing and loading run one at a time, in the order asked; the store's blocking
// calls run off the main thread meanwhile, while token lookups and the menu's reads and writes go on.
//
// When the random source fails, no PIN or code is handed out: the PIN or code reads as "" and no
// request can pair with it.
class PairingService : public QObject {
    Q_OBJECT

public:
    static inline const QString lockoutMessage = QStringLiteral("Too many failed PIN attempts");
    static inline const QString alreadyPairedMessage =
        QStringLiteral("This computer is already paired. Show the pairing code again or Unpair to add a new device.");
    static inline const QString invalidPINMessage = QStringLiteral("Invalid PIN");
    static inline const QString invalidCodeMessage = QStringLiteral("Invalid pairing code");

    // Makes a first PIN and code from `random`; the paired devices start as given (see loadPairedDevices).
    explicit PairingService(std::shared_ptr<PairedDeviceStoring> store, QList<PairedDevice> pairedDevices = {},
                            SecureRandom::Source random = SecureRandom::fill, QObject *parent = nullptr);
    ~PairingService() override;

    // Replaces the paired devices with what the store holds (the empty list when it cannot be read).
    // Await it before the listener starts.
    QCoro::Task<void> loadPairedDevices();

    const std::shared_ptr<PairedDeviceStoring> &store() const { return m_store; }
    const PairingEngine &engine() const { return m_engine; }
    qint64 failedAttempts() const { return m_engine.failedAttempts; }
    bool isLockedOut() const { return m_engine.isLockedOut(); }
    const QString &currentPIN() const { return m_currentPIN; }
    const QString &currentPairingCode() const { return m_currentPairingCode; }
    const QList<PairedDevice> &pairedDevices() const { return m_pairedDevices; }
    bool replacementPairingEnabled() const { return m_replacementPairingEnabled; }

    // The menu's "Show Pairing Code…": new PIN and code, counter 0, another phone may pair.
    void showPairingCode();
    // The menu's "Hide Pairing Code": the PIN and code stay.
    void hidePairingCode();

    // The first paired device whose token is `token` (case-sensitive, in constant time, also against
    // a stored digest); none for an empty list. Not meant for a missing or empty token.
    std::optional<PairedDevice> pairedDevice(const QString &token) const;

    // The pairing decision. A refusal is a "pair.fail" answer. Throws PairingServiceError when the
    // device cannot be saved or no token can be made; memory is then as it was before the request.
    QCoro::Task<PairingResponse> handlePairRequest(PairRequestPayload payload, QUuid requestId);

    // Forgets every paired device and makes a new PIN and code. When the store cannot delete, the
    // empty list is saved instead; only when that fails too is the delete's error thrown, unchanged.
    QCoro::Task<void> unpair();

    // Checks a pair request's secret against the current PIN (counting a wrong one) or code.
    SecretCheckResult verifySecret(PairingMethod method, const QString &secret);

private:
    void rotateSecrets();

    std::shared_ptr<PairedDeviceStoring> m_store;
    PairingEngine m_engine;
    QString m_currentPIN;
    QString m_currentPairingCode;
    QList<PairedDevice> m_pairedDevices;
    bool m_replacementPairingEnabled = false;

    SecureRandom::Source m_random;
    AsyncMutex m_exclusive;
    // Counts showPairingCode calls, so a failed pairing does not undo a reset made while it saved.
    quint64 m_shownCount = 0;
};

} // namespace keyloom
