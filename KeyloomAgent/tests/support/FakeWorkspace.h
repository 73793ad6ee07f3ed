#pragma once

#include "KeyloomAgentCore/WorkspaceClient.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>

#include <memory>

namespace keyloom::testing {

// A workspace of made-up applications. Its closures may run on any thread; they record whether the
// main thread ever called them.
class FakeWorkspace {
public:
    FakeWorkspace(QSet<QString> installed = {}, QSet<QString> running = {});

    void setInstalled(QSet<QString> installed);
    void setRunning(QSet<QString> running);
    bool calledOnMainThread() const;
    int lookups() const;

    WorkspaceClient client() const;

private:
    struct State {
        mutable QMutex mutex;
        QSet<QString> installed;
        QSet<QString> running;
        bool mainThreadCall = false;
        int lookups = 0;
        QThread *mainThread = nullptr;
    };
    static void noteCall(State &state);

    std::shared_ptr<State> m_state;
};

} // namespace keyloom::testing
