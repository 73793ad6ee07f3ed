#pragma once

#include "KeyloomAgentCore/ExecutorResult.h"
#include "protocol/Payloads.h"

#include <QString>

namespace keyloom {

// The outcome of one Shortcut run. The identifier is always the one that was asked for.
struct ShortcutRunResult : ExecutorResult<ShortcutRunResult, ShortcutErrorCode, ShortcutErrorCode::runFailed> {
    QString shortcutIdentifier;

    bool operator==(const ShortcutRunResult &) const = default;
};

} // namespace keyloom
