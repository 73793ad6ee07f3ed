#pragma once

#include "KeyloomAgentCore/ExecutorResult.h"
#include "protocol/Payloads.h"

#include <QString>

namespace keyloom {

// The outcome of one built-in action. The action identifier is always the one that was asked for.
struct SystemActionResult : ExecutorResult<SystemActionResult, ActionErrorCode, ActionErrorCode::unknown> {
    QString actionId;

    bool operator==(const SystemActionResult &) const = default;
};

} // namespace keyloom
