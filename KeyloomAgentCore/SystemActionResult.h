#pragma once

#include "protocol/Payloads.h"

#include <QString>

#include <optional>

namespace keyloom {

// The outcome of one built-in action: ok, or an error with its wire code and message.
// The action identifier is always the one that was asked for.
struct SystemActionResult {
    enum class Kind { ok, error };

    Kind kind = Kind::ok;
    QString actionId;
    ActionErrorCode code = ActionErrorCode::unknown; // meaningful for errors only
    std::optional<QString> message;                  // errors only

    static SystemActionResult ok(const QString &actionId) { return {Kind::ok, actionId, ActionErrorCode::unknown, {}}; }
    static SystemActionResult error(const QString &actionId, ActionErrorCode code, std::optional<QString> message)
    {
        return {Kind::error, actionId, code, std::move(message)};
    }

    bool isOk() const { return kind == Kind::ok; }
    bool operator==(const SystemActionResult &) const = default;
};

} // namespace keyloom
