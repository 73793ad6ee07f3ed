/*
 * Finds the running processes that belong to a desktop application. A scan walks /proc, keeps the
 * current user's processes and turns each one's environment, cgroup, executable and command line
 * into a DesktopProcess. Matching then works on those records alone: the launching desktop file is
 * tried first, then the systemd unit name, then the program path. recentProcessesOfCurrentUser()
 * shares one mutex-guarded scan between callers, while processesOfCurrentUser() reads afresh on
 * every call.
 */
#include "KeyloomAgentCore/linux/RunningDesktopApps.h"

#include <QByteArrayList>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace keyloom {

namespace {

// Enough for an interpreter, one option and a script path, the longest form runsProgram() looks
// for.
constexpr int keptArguments = 3;

// A process may exit at any moment, so a failed open gives empty bytes, from which the parsers
// below make values that match no application.
QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString launchedDesktopFileOf(const QByteArray &environ)
{
    static const QByteArray key("GIO_LAUNCHED_DESKTOP_FILE=");
    for (const QByteArray &variable : environ.split('\0'))
        if (variable.startsWith(key))
            return QFile::decodeName(variable.mid(key.size()));
    return {};
}

QStringList cgroupPathsOf(const QByteArray &cgroup)
{
    // Lines of "hierarchy:controllers:path".
    QStringList paths;
    for (const QByteArray &line : cgroup.split('\n')) {
        // In "0::/user.slice/app-foo-12.scope" the second colon is at index 2, so the path starts
        // at 3. Later colons stay in the path, and a line with fewer than two is skipped.
        const qsizetype second = line.indexOf(':', line.indexOf(':') + 1);
        if (second >= 0)
            paths.append(QString::fromUtf8(line.mid(second + 1)));
    }
    return paths;
}

QStringList argumentsOf(const QByteArray &cmdline)
{
    QStringList arguments;
    for (const QByteArray &argument : cmdline.split('\0')) {
        if (arguments.size() == keptArguments)
            break;
        QString text = QFile::decodeName(argument);
        // A script path, resolved once per scan rather than once for every key asked about.
        if (!arguments.isEmpty() && text.startsWith(u'/')) {
            const QString canonical = QFileInfo(text).canonicalFilePath();
            // The canonical path is empty when the file no longer exists; the text then stays as
            // given.
            if (!canonical.isEmpty())
                text = canonical;
        }
        arguments.append(text);
    }
    return arguments;
}

QString executableOf(qint64 pid)
{
    char buffer[4096];
    const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLatin1();
    const ssize_t length = readlink(link.constData(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    QString target = QFile::decodeName(QByteArray(buffer, length));
    // A program replaced on disk while running (an update) keeps running under its old name.
    if (target.endsWith(QLatin1StringView(" (deleted)")))
        target.chop(10);
    return target;
}

// systemd's escaping of unit names: \xNN for a byte.
QString unescapeUnitName(QStringView escaped)
{
    QByteArray bytes;
    const QByteArray utf8 = escaped.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // A full escape takes four bytes: "foo\x2dbar" becomes "foo-bar". A sequence that does not
        // parse is kept as it is. Bytes are collected first and decoded at the end, because one
        // UTF-8 character may span several escapes.
        if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x') {
            bool ok = false;
            const int value = utf8.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(utf8[i]);
    }
    return QString::fromUtf8(bytes);
}

// `head` is "<id>" or "<launcher>-<id>" in escaped form, where the launcher has no dash.
bool unitHeadNames(QStringView head, QStringView desktopId)
{
    if (unescapeUnitName(head) == desktopId)
        return true;
    // The dash is looked for before unescaping, so an escaped one inside a name is not taken for
    // the separator: "gnome-foo\x2dbar" gives "foo-bar".
    const qsizetype dash = head.indexOf(u'-');
    return dash > 0 && unescapeUnitName(head.mid(dash + 1)) == desktopId;
}

// Programs that start other programs: their processes say nothing about which application runs.
bool isLauncherProgram(const QString &program)
{
    static const QStringList launchers{
        QStringLiteral("env"),     QStringLiteral("flatpak"),     QStringLiteral("snap"),       QStringLiteral("sh"),
        QStringLiteral("bash"),    QStringLiteral("dash"),        QStringLiteral("zsh"),        QStringLiteral("ksh"),
        QStringLiteral("fish"),    QStringLiteral("csh"),         QStringLiteral("tcsh"),       QStringLiteral("busybox"),
        QStringLiteral("perl"),    QStringLiteral("ruby"),        QStringLiteral("node"),       QStringLiteral("java"),
        QStringLiteral("wine"),    QStringLiteral("gjs"),         QStringLiteral("sudo"),       QStringLiteral("pkexec"),
        QStringLiteral("nice"),    QStringLiteral("ionice"),      QStringLiteral("nohup"),      QStringLiteral("setsid"),
        QStringLiteral("systemd-run"), QStringLiteral("gtk-launch"), QStringLiteral("xdg-open"),
        QStringLiteral("gamemoderun"), QStringLiteral("prime-run"),
    };
    const QString name = QFileInfo(program).fileName();
    // The prefix covers versioned names such as python3; the others must equal the file name,
    // whatever the directory.
    return name.startsWith(QLatin1StringView("python")) || launchers.contains(name);
}

bool runsProgram(const DesktopProcess &process, const QString &program)
{
    // The closing NUL of a command line leaves an empty entry in a short argument list, which an
    // empty program would match.
    if (program.isEmpty() || isLauncherProgram(program))
        return false;
    if (process.executable == program)
        return true;
    // A script runs as "<interpreter> [option] <script>"; both paths are canonical.
    return process.arguments.indexOf(program, 1) >= 0;
}

} // namespace

QList<DesktopProcess> processesOfCurrentUser()
{
    const uid_t uid = getuid();
    QList<DesktopProcess> processes;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        struct stat info {};
        // The directory belongs to the process's user. stat also fails when the process has ended
        // since the listing, which skips it.
        if (stat(QStringLiteral("/proc/%1").arg(pid).toLatin1().constData(), &info) != 0 || info.st_uid != uid)
            continue;
        DesktopProcess process;
        process.pid = pid;
        process.executable = executableOf(pid);
        if (process.executable.isEmpty())
            continue; // a kernel thread, or gone already
        process.launchedDesktopFile = launchedDesktopFileOf(readProcFile(pid, "environ"));
        process.cgroups = cgroupPathsOf(readProcFile(pid, "cgroup"));
        process.arguments = argumentsOf(readProcFile(pid, "cmdline"));
        processes.append(process);
    }
    // The listing is ordered as text, where "10" comes before "9".
    std::sort(processes.begin(), processes.end(),
              [](const DesktopProcess &a, const DesktopProcess &b) { return a.pid < b.pid; });
    return processes;
}

QList<DesktopProcess> recentProcessesOfCurrentUser(qint64 maxAgeMs)
{
    static std::mutex mutex;
    static QList<DesktopProcess> processes;
    static QElapsedTimer age; // monotonic
    // The lock is held during the scan, so callers arriving meanwhile wait and can share its
    // result instead of starting their own.
    const std::lock_guard lock(mutex);
    // ">=": a bound of 0 always scans again, also within the same millisecond.
    if (!age.isValid() || age.elapsed() >= maxAgeMs) {
        processes = processesOfCurrentUser();
        age.start();
    }
    return processes;
}

bool cgroupNamesDesktopApp(QStringView cgroupPath, QStringView desktopId)
{
    static const QLatin1StringView prefix("app-"), scope(".scope"), service(".service");
    for (const QStringView unit : cgroupPath.split(u'/')) {
        if (!unit.startsWith(prefix))
            continue;
        QStringView head;
        if (unit.endsWith(scope)) {
            const QStringView middle = unit.mid(prefix.size(), unit.size() - prefix.size() - scope.size());
            // The last dash cuts off the random part: "app-gnome-foo-12.scope" has the middle
            // "gnome-foo-12" and the head "gnome-foo", in which unitHeadNames() finds "foo".
            // Without a dash, or with nothing before it, the unit is passed over.
            const qsizetype lastDash = middle.lastIndexOf(u'-');
            if (lastDash <= 0)
                continue;
            head = middle.left(lastDash);
        } else if (unit.endsWith(service)) {
            const QStringView middle = unit.mid(prefix.size(), unit.size() - prefix.size() - service.size());
            const qsizetype at = middle.indexOf(u'@');
            head = at >= 0 ? middle.left(at) : middle;
        } else {
            continue;
        }
        if (!head.isEmpty() && unitHeadNames(head, desktopId))
            return true;
    }
    return false;
}

bool processRunsDesktopApp(const DesktopProcess &process, const QString &desktopId, const DesktopEntry *entry)
{
    if (!process.launchedDesktopFile.isEmpty()) {
        if (entry && process.launchedDesktopFile == entry->path)
            return true;
        // The file name alone is enough when there is no entry or its path differs:
        // "/opt/foo.desktop" stands for the ID "foo".
        if (QFileInfo(process.launchedDesktopFile).fileName() == desktopId + QLatin1StringView(".desktop"))
            return true;
    }
    for (const QString &cgroup : process.cgroups)
        if (cgroupNamesDesktopApp(cgroup, desktopId))
            return true;
    // Without an entry there is no program to compare, so only the launch file name and the unit
    // can match.
    return entry && runsProgram(process, entry->program);
}

QList<qint64> pidsOfDesktopApp(const QList<DesktopProcess> &processes, const QString &desktopId,
                               const DesktopEntry *entry)
{
    QList<qint64> pids;
    for (const DesktopProcess &process : processes)
        if (processRunsDesktopApp(process, desktopId, entry))
            pids.append(process.pid);
    return pids;
}

} // namespace keyloom
