#include "KeyloomAgentCore/linux/RunningDesktopApps.h"

#include <gtest/gtest.h>

#include <QProcess>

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
