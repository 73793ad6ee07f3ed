#pragma once

#include <QString>

namespace keyloom {

// The failed-PIN counter with its lockout. A value: its owner mutates its own copy.
struct PairingEngine {
    struct PINCheckResult {
        enum Kind { invalidPIN, accepted, lockout };
        Kind kind = invalidPIN;
        // Attempts left before the lockout; meaningful for invalidPIN only.
        qint64 remainingAttempts = 0;

        friend bool operator==(const PINCheckResult &a, const PINCheckResult &b)
        {
            return a.kind == b.kind && (a.kind != invalidPIN || a.remainingAttempts == b.remainingAttempts);
        }
    };

    qint64 failedAttempts = 0;

    bool operator==(const PairingEngine &) const = default;

    bool isLockedOut() const;
    qint64 remainingAttempts() const;
    // A malformed PIN (not 6 characters, or a character that is not numeric) counts like a wrong one.
    PINCheckResult checkPIN(const QString &entered, const QString &expected);
    void reset();
};

} // namespace keyloom
