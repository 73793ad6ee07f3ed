#pragma once

// One installed application for the benchmarks that launch it: a private XDG data tree whose only
// desktop entry runs a copy of sleep under a name of its own, and the means to end each launched copy.
#include "KeyloomAgentCore/linux/DesktopEntry.h"
#include "KeyloomAgentCore/linux/RunningDesktopApps.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace keyloom::bench {

class LaunchFixture {
public:
    // Points XDG_DATA_HOME and XDG_DATA_DIRS into the tree, so construct it before GIO first reads them.
    LaunchFixture()
    {
        qputenv("XDG_DATA_HOME", m_tree.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", m_tree.filePath(QStringLiteral("system")).toUtf8());
        const QString bin = m_tree.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString sleeper = bin + QStringLiteral("/keyloom-bench-sleeper");
        if (!QFile::copy(QStringLiteral("/bin/sleep"), sleeper))
            std::abort();
        const QString entry = m_tree.filePath(QStringLiteral("data/applications/%1.desktop").arg(m_bundleId));
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile file(entry);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write("[Desktop Entry]\nType=Application\nName=Sleeper\nExec=" + sleeper.toUtf8() + " 5\n");
    }
    LaunchFixture(const LaunchFixture &) = delete;
    LaunchFixture &operator=(const LaunchFixture &) = delete;

    // Times `press` (an "app.launch" frame in, the reply's text out, empty for none) once an
    // iteration, checks that it is "app.ok" and ends the launched copy before the next press.
    // Returns each answer time in milliseconds.
    template <typename Press>
    std::vector<double> timePresses(benchmark::State &state, Press press) const
    {
        std::vector<double> answers;
        for (auto _ : state) {
            const QByteArray frame = launchFrame();
            const auto start = std::chrono::steady_clock::now();
            const QByteArray reply = press(frame);
            const std::chrono::duration<double> answer = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(answer.count());
            answers.push_back(answer.count() * 1000);
            if (!reply.contains(R"("type":"app.ok")")) {
                state.SkipWithError(reply.isEmpty() ? "no reply" : reply.constData());
                break;
            }
            if (!endLaunchedCopy()) {
                state.SkipWithError("a launched copy did not end");
                break;
            }
        }
        return answers;
    }

    // Kills every launched copy and waits until each is gone from /proc, so reaped. False on time-out.
    bool stopLaunchedCopies() const
    {
        const QList<qint64> pids = launchedCopies();
        for (const qint64 pid : pids)
            if (pid > 1 && pid != getpid())
                kill(pid_t(pid), SIGKILL);
        const QDeadlineTimer deadline(5000);
        for (const qint64 pid : pids) {
            while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) {
                if (deadline.hasExpired())
                    return false;
                QThread::msleep(1);
            }
        }
        return true;
    }

private:
    QByteArray launchFrame() const
    {
        return R"({"id":")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() +
               R"(","payload":{"bundleId":")" + m_bundleId.toUtf8() + R"("},"type":"app.launch"})";
    }

    QList<qint64> launchedCopies() const
    {
        const std::optional<DesktopEntry> entry = DesktopEntry::find(m_bundleId);
        return pidsOfDesktopApp(processesOfCurrentUser(), m_bundleId, entry ? &*entry : nullptr);
    }

    // After an answer: waits for the launched copy to show, then ends it. False when it did not end.
    bool endLaunchedCopy() const
    {
        // The copy shows in /proc by the time of the answer; wait a little all the same.
        const QDeadlineTimer deadline(2000);
        while (launchedCopies().isEmpty() && !deadline.hasExpired())
            QThread::msleep(1);
        return stopLaunchedCopies();
    }

    QTemporaryDir m_tree;
    const QString m_bundleId = QStringLiteral("org.keyloom.bench.p%1.Sleeper").arg(getpid());
};

} // namespace keyloom::bench
