#include "KeyloomAgentCore/linux/RunningDesktopApps.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

using namespace keyloom;

namespace {

bool listed(const QList<DesktopProcess> &processes, qint64 pid)
{
    return std::any_of(processes.cbegin(), processes.cend(), [pid](const DesktopProcess &p) { return p.pid == pid; });
}

} // namespace

// Lookups that come together share one scan of /proc; a scan older than the bound is made again.
TEST(RecentProcesses, OneScanServesLookupsWithinItsAge)
{
    recentProcessesOfCurrentUser(0); // a fresh scan, made before the child exists

    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();

    EXPECT_FALSE(listed(recentProcessesOfCurrentUser(600000), pid)); // the earlier scan, shared
    EXPECT_TRUE(listed(recentProcessesOfCurrentUser(0), pid));        // too old: scanned again
    EXPECT_TRUE(listed(recentProcessesOfCurrentUser(600000), pid));   // and shared from then on

    child.kill();
    child.waitForFinished();
}

// A script started through a link is told by the path of the script itself.
TEST(RecentProcesses, ScriptArgumentsAreReadAsCanonicalPaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("script"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sleep 30\n");
    file.close();
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(script, link));

    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {link});
    ASSERT_TRUE(child.waitForStarted());
    const QList<DesktopProcess> processes = recentProcessesOfCurrentUser(0);
    const auto found = std::find_if(processes.cbegin(), processes.cend(),
                                    [&child](const DesktopProcess &p) { return p.pid == child.processId(); });
    ASSERT_NE(found, processes.cend());
    EXPECT_EQ(found->arguments.value(0), QStringLiteral("/bin/sh"));
    EXPECT_EQ(found->arguments.value(1), QFileInfo(script).canonicalFilePath());

    child.kill();
    child.waitForFinished();
}
