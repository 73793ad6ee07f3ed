/*
 * Answers lookups of installed and running applications from two in-memory sets. The object and
 * the closures from client() share one State through a shared pointer, so a client stays usable
 * after the object is gone and sees later setInstalled() and setRunning() calls. One mutex guards
 * that state, because closures may run on other threads while the test changes it.
 */
#include "FakeWorkspace.h"

#include <QMutexLocker>

namespace keyloom::testing {

FakeWorkspace::FakeWorkspace(QSet<QString> installed, QSet<QString> running)
    : m_state(std::make_shared<State>())
{
    m_state->installed = std::move(installed);
    m_state->running = std::move(running);
    // Whichever thread constructs the object counts as the main thread in calledOnMainThread().
    m_state->mainThread = QThread::currentThread();
}

void FakeWorkspace::setInstalled(QSet<QString> installed)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->installed = std::move(installed);
}

void FakeWorkspace::setRunning(QSet<QString> running)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->running = std::move(running);
}

bool FakeWorkspace::calledOnMainThread() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->mainThreadCall;
}

int FakeWorkspace::lookups() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lookups;
}

// The caller must already hold the state's mutex; it is not recursive, so locking it again here
// would deadlock.
void FakeWorkspace::noteCall(State &state)
{
    ++state.lookups;
    if (QThread::currentThread() == state.mainThread)
        state.mainThreadCall = true;
}

WorkspaceClient FakeWorkspace::client() const
{
    WorkspaceClient client;
    client.urlForApplication = [state = m_state](const QString &bundleId) -> std::optional<QString> {
        QMutexLocker lock(&state->mutex);
        noteCall(*state);
        if (!state->installed.contains(bundleId))
            return std::nullopt;
        return QStringLiteral("/usr/share/applications/%1.desktop").arg(bundleId);
    };
    client.runningApplication = [state = m_state](const QString &bundleId) -> std::optional<RunningApplicationClient> {
        QMutexLocker lock(&state->mutex);
        noteCall(*state);
        if (!state->running.contains(bundleId))
            return std::nullopt;
        // The handle keeps answering true even after setRunning() drops the application.
        return RunningApplicationClient{[] { return true; }};
    };
    client.openApplication = [](QString) -> QCoro::Task<bool> { co_return false; };
    return client;
}

} // namespace keyloom::testing
