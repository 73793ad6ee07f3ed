#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace keyloom::testing {

// Runs the event loop until the condition holds or the deadline passes; returns the condition.
template <typename Condition>
bool processUntil(Condition condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return condition();
}

} // namespace keyloom::testing
