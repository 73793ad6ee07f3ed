#pragma once

#include "protocol/Payloads.h"

#include <QString>

#include <optional>

namespace keyloom {

// The outcome of one Shortcut run: ok, or an error with its wire code and message.
// The identifier is always the one that was asked for.
struct ShortcutRunResult {
    enum class Kind { ok, error };

    Kind kind = Kind::ok;
    QString shortcutIdentifier;
    ShortcutErrorCode code = ShortcutErrorCode::runFailed; // meaningful for errors only
    std::optional<QString> message;                        // errors only

    static ShortcutRunResult ok(const QString &shortcutIdentifier)
    {
        return {Kind::ok, shortcutIdentifier, ShortcutErrorCode::runFailed, {}};
    }
    static ShortcutRunResult error(const QString &shortcutIdentifier, ShortcutErrorCode code,
                                   std::optional<QString> message)
    {
        return {Kind::error, shortcutIdentifier, code, std::move(message)};
    }

    bool isOk() const { return kind == Kind::ok; }
    bool operator==(const ShortcutRunResult &) const = default;
};

} // namespace keyloom
