#pragma once

#include "KeyloomAgentCore/ProcessRunResult.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace keyloom {

// Runs one executable and hands back what it did. Implementations never block the awaiting thread.
class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;

    // `executable` is a path (no search), `arguments` exclude the program name, `timeout` is in
    // seconds. Throws when the child cannot be started (the live runner: ProcessLaunchError); a
    // non-zero exit or a time-out is a result, not an error.
    virtual QCoro::Task<ProcessRunResult> run(QString executable, QStringList arguments, double timeout) = 0;
};

} // namespace keyloom
