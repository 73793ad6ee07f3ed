#include "protocol/PairingEngine.h"

#include "protocol/KeyloomService.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace keyloom {

namespace {

// The PIN is counted and tested by user-perceived characters; a character counts as numeric when its first
// code point is a Unicode number, so digits of other scripts pass here and fail the comparison.
bool hasPINShape(const QString &entered)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, entered);
    qsizetype start = 0;
    int count = 0;
    for (qsizetype end = finder.toNextBoundary(); end > start; start = end, end = finder.toNextBoundary()) {
        if (++count > KeyloomService::pinLength)
            return false;
        const char32_t first = entered.at(start).isHighSurrogate() && start + 1 < end
            ? QChar::surrogateToUcs4(entered.at(start), entered.at(start + 1))
            : char32_t(entered.at(start).unicode());
        if (!QChar::isNumber(first))
            return false;
    }
    return count == KeyloomService::pinLength;
}

} // namespace

bool PairingEngine::isLockedOut() const
{
    return failedAttempts >= KeyloomService::maxFailedAttempts;
}

qint64 PairingEngine::remainingAttempts() const
{
    return std::max<qint64>(KeyloomService::maxFailedAttempts - failedAttempts, 0);
}

PairingEngine::PINCheckResult PairingEngine::checkPIN(const QString &entered, const QString &expected)
{
    if (isLockedOut())
        return {PINCheckResult::lockout};
    if (hasPINShape(entered) && entered == expected) {
        failedAttempts = 0;
        return {PINCheckResult::accepted};
    }
    ++failedAttempts;
    if (isLockedOut())
        return {PINCheckResult::lockout};
    return {PINCheckResult::invalidPIN, KeyloomService::maxFailedAttempts - failedAttempts};
}

void PairingEngine::reset()
{
    failedAttempts = 0;
}

} // namespace keyloom
