#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <functional>

namespace keyloom {

// How a Shortcut's command ended, as the tool reports it.
struct CommandOutcome {
    enum class Kind { succeeded, failed, cancelled, notStarted };
    Kind kind = Kind::succeeded;
    int detail = 0; // failed: exit status, or 128 + signal; notStarted: errno
};

// Runs `command` (argv; the program is looked up on PATH, never through a shell) with stdin from
// /dev/null and the tool's own stdout, in the tool's process group, and waits for it. What it writes
// on stderr goes to `onStandardError` as it comes, until a short while after it has ended: a
// background process that keeps the stream open does not hold the tool.
// Ended by SIGINT, SIGTERM or SIGHUP, or with status 130 or 143 (a shell that was): cancelled.
CommandOutcome runCommand(const QStringList &command, const std::function<void(QByteArrayView)> &onStandardError);

} // namespace keyloom
