#pragma once

#include "KeyloomAgentCore/linux/DesktopEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace keyloom {

// What tells which application a process belongs to, read from /proc.
struct DesktopProcess {
    qint64 pid = 0;
    QString launchedDesktopFile; // GIO_LAUNCHED_DESKTOP_FILE of its environment, may be empty
    QStringList cgroups;         // its cgroup paths
    QString executable;          // /proc/<pid>/exe
    QStringList arguments;       // its first few arguments; absolute ones after the first as canonical paths
};

// The processes of the current user, by ascending pid. Reads /proc: not for the main thread.
QList<DesktopProcess> processesOfCurrentUser();

// The same, from a scan at most `maxAgeMs` old: a pong or a deck snapshot asks about every key of a
// deck at once, and one scan of /proc serves them all. Not for deciding whether to open or bring
// forward an application: that takes a scan of its own. Thread-safe.
QList<DesktopProcess> recentProcessesOfCurrentUser(qint64 maxAgeMs = 100);

// Whether a cgroup path holds the systemd unit of an application launched under this desktop-file
// ID: app[-<launcher>]-<id>-<random>.scope or app[-<launcher>]-<id>[@<random>].service, with
// systemd's \xNN escapes.
bool cgroupNamesDesktopApp(QStringView cgroupPath, QStringView desktopId);

// Whether the process runs the application with this desktop-file ID: launched by GIO from its
// entry, in its systemd unit, or running its Exec program (not when that program is a shell,
// interpreter or other launcher, which would match unrelated processes). `entry` may be null.
bool processRunsDesktopApp(const DesktopProcess &process, const QString &desktopId, const DesktopEntry *entry);

// The pids among `processes` that run the application, in the order given.
QList<qint64> pidsOfDesktopApp(const QList<DesktopProcess> &processes, const QString &desktopId,
                               const DesktopEntry *entry);

} // namespace keyloom
