#include "KeyloomAgent/pairing/PairingService.h"

#include "KeyloomAgent/pairing/DeviceTokenDigest.h"
#include "KeyloomAgent/pairing/store/PairedDeviceStoreTasks.h"

#include "protocol/JsonCoding.h"
#include "protocol/MessageFactory.h"
#include "protocol/PINGenerator.h"
#include "protocol/PairingCodeGenerator.h"
#include "protocol/PairingSecret.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>

#include <array>
#include <cstddef>
#include <utility>

namespace keyloom {

namespace {

// A version 4 UUID from the secure source, in its canonical upper-case form; none when the source
// fails (QUuid::createUuid would fall back to a weak generator).
std::optional<QString> newToken(const SecureRandom::Source &random)
{
    std::array<std::byte, 16> bytes{};
    if (!random(bytes))
        return std::nullopt;
    bytes[6] = (bytes[6] & std::byte{0x0f}) | std::byte{0x40};
    bytes[8] = (bytes[8] & std::byte{0x3f}) | std::byte{0x80};
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    return UuidText::format(QUuid::fromRfc4122(raw));
}

PairingResponse refusal(PairingFailureReason reason, const QString &message, const QUuid &requestId)
{
    return {MessageFactory::pairFail(reason, message, requestId)};
}

} // namespace

const char *PairingServiceError::what() const noexcept
{
    switch (m_code) {
    case Code::persistenceFailed:
        return "the paired device could not be saved";
    case Code::randomSourceFailed:
        return "no secure random bytes for a device token";
    }
    return "pairing failed";
}

PairingService::PairingService(std::shared_ptr<PairedDeviceStoring> store, QList<PairedDevice> pairedDevices,
                               SecureRandom::Source random, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_pairedDevices(std::move(pairedDevices))
    , m_random(std::move(random))
{
    rotateSecrets();
}

PairingService::~PairingService() = default;

QCoro::Task<void> PairingService::loadPairedDevices()
{
    QPointer<PairingService> self(this);
    const std::shared_ptr<PairedDeviceStoring> store = m_store;
    AsyncMutex::Lock lock = co_await m_exclusive.lock();
    if (!self)
        co_return;
    QList<PairedDevice> loaded = co_await PairedDeviceStoreTasks::load(store);
    if (self)
        m_pairedDevices = std::move(loaded);
}

void PairingService::rotateSecrets()
{
    m_currentPIN = PINGenerator::generate(m_random).value_or(QString());
    m_currentPairingCode = PairingCodeGenerator::generate(m_random).value_or(QString());
}

void PairingService::showPairingCode()
{
    rotateSecrets();
    m_engine.reset();
    m_replacementPairingEnabled = true;
    ++m_shownCount;
}

void PairingService::hidePairingCode()
{
    m_replacementPairingEnabled = false;
}

std::optional<PairedDevice> PairingService::pairedDevice(const QString &token) const
{
    // Every device is compared, so the time taken does not tell which one matched.
    std::optional<PairedDevice> found;
    for (const PairedDevice &device : m_pairedDevices) {
        if (DeviceTokenDigest::matches(token, device.token.value) && !found)
            found = device;
    }
    return found;
}

SecretCheckResult PairingService::verifySecret(PairingMethod method, const QString &secret)
{
    switch (method) {
    case PairingMethod::pin: {
        // No PIN on hand (the random source failed): nothing can match, and no guess was made.
        if (m_currentPIN.isEmpty())
            return m_engine.isLockedOut() ? SecretCheckResult::lockout : SecretCheckResult::invalidPIN;
        switch (m_engine.checkPIN(secret, m_currentPIN).kind) {
        case PairingEngine::PINCheckResult::accepted:
            return SecretCheckResult::accepted;
        case PairingEngine::PINCheckResult::lockout:
            return SecretCheckResult::lockout;
        case PairingEngine::PINCheckResult::invalidPIN:
            return SecretCheckResult::invalidPIN;
        }
        return SecretCheckResult::invalidPIN;
    }
    case PairingMethod::qr:
        // An empty code would match an empty secret.
        if (m_currentPairingCode.isEmpty())
            return SecretCheckResult::invalidCode;
        return PairingSecret::matches(secret, m_currentPairingCode) ? SecretCheckResult::accepted
                                                                    : SecretCheckResult::invalidCode;
    }
    return SecretCheckResult::invalidCode;
}

QCoro::Task<PairingResponse> PairingService::handlePairRequest(PairRequestPayload payload, QUuid requestId)
{
    QPointer<PairingService> self(this);
    AsyncMutex::Lock lock = co_await m_exclusive.lock();
    if (!self)
        throw PairingServiceError(PairingServiceError::Code::persistenceFailed);

    if (payload.method == PairingMethod::pin && m_engine.isLockedOut())
        co_return refusal(PairingFailureReason::lockout, lockoutMessage, requestId);

    bool samePhone = false;
    for (const PairedDevice &device : std::as_const(m_pairedDevices))
        samePhone = samePhone || device.id == payload.deviceId;
    if (!samePhone && !m_pairedDevices.isEmpty() && !m_replacementPairingEnabled)
        co_return refusal(PairingFailureReason::alreadyPaired, alreadyPairedMessage, requestId);

    const PairingEngine engineBefore = m_engine;
    switch (verifySecret(payload.method, payload.secret)) {
    case SecretCheckResult::invalidPIN:
        co_return refusal(PairingFailureReason::invalidPIN, invalidPINMessage, requestId);
    case SecretCheckResult::invalidCode:
        co_return refusal(PairingFailureReason::invalidCode, invalidCodeMessage, requestId);
    case SecretCheckResult::lockout:
        co_return refusal(PairingFailureReason::lockout, lockoutMessage, requestId);
    case SecretCheckResult::accepted:
        break;
    }

    const std::optional<QString> token = newToken(m_random);
    if (!token) {
        m_engine = engineBefore;
        throw PairingServiceError(PairingServiceError::Code::randomSourceFailed);
    }

    const QList<PairedDevice> replaced{
        PairedDevice{payload.deviceId, payload.deviceName, DeviceToken{*token}, QDateTime::currentDateTimeUtc()}};
    const quint64 shownBefore = m_shownCount;
    bool saved = false;
    try {
        co_await PairedDeviceStoreTasks::save(m_store, replaced);
        saved = true;
    } catch (...) {
        saved = false; // the store's error stays here
    }
    if (!self)
        throw PairingServiceError(PairingServiceError::Code::persistenceFailed);
    if (!saved) {
        // Nothing changes: the old phone stays paired and its token keeps working. A reset of the
        // counter by "Show Pairing Code" while the save ran is kept.
        if (m_shownCount == shownBefore)
            m_engine = engineBefore;
        throw PairingServiceError(PairingServiceError::Code::persistenceFailed);
    }

    m_pairedDevices = replaced;
    m_replacementPairingEnabled = false;
    rotateSecrets();
    m_engine.reset();
    co_return PairingResponse{MessageFactory::pairOK(*token, requestId)};
}

QCoro::Task<void> PairingService::unpair()
{
    QPointer<PairingService> self(this);
    const std::shared_ptr<PairedDeviceStoring> store = m_store;
    AsyncMutex::Lock lock = co_await m_exclusive.lock();
    if (!self)
        co_return;

    // Open connections are refused from here on, while the store is still busy.
    m_pairedDevices.clear();
    m_replacementPairingEnabled = false;

    std::exception_ptr deleteFailure;
    try {
        co_await PairedDeviceStoreTasks::deleteAll(store);
    } catch (...) {
        deleteFailure = std::current_exception();
    }
    if (deleteFailure) {
        // An item that cannot be deleted can still be emptied, so the phone stays unpaired after a restart.
        try {
            co_await PairedDeviceStoreTasks::save(store, {});
            deleteFailure = nullptr;
        } catch (...) {
        }
    }

    // The secrets change whatever the store did: what was on show may already have been seen.
    if (self) {
        rotateSecrets();
        m_engine.reset();
    }
    if (deleteFailure)
        std::rethrow_exception(deleteFailure);
}

} // namespace keyloom
