#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace keyloom::test {

// A real full disk for a test: the test process runs the current test once more in a child made by
// `unshare -m`, whose private mount namespace has a small tmpfs over a fresh folder. The mount goes with
// the child. In the test process, the test then only reports the child's outcome.
//
//   TEST(Suite, Name) {
//       KEYLOOM_ON_SMALL_TMPFS(folder, 64); // KiB
//       ... here in the child, with `folder` the tmpfs; fillFileSystem(folder) fills it ...
//   }
#define KEYLOOM_ON_SMALL_TMPFS(var, kib)                                                                       \
    const ::keyloom::test::SmallTmpfs var##Run = ::keyloom::test::SmallTmpfs::enter(kib);                    \
    if (!var##Run.skipReason.empty())                                                                          \
        GTEST_SKIP() << var##Run.skipReason;                                                                   \
    if (var##Run.folder.isEmpty())                                                                             \
        return;                                                                                                \
    const QString var = var##Run.folder

struct SmallTmpfs {
    static constexpr const char *variable = "KEYLOOM_TEST_SMALL_TMPFS";

    QString folder;          // set in the child only
    std::string skipReason;  // set when the test cannot run on a tmpfs here

    static SmallTmpfs enter(int kib)
    {
        const QByteArray inChild = qgetenv(variable);
        if (!inChild.isEmpty())
            return childSide(QString::fromLocal8Bit(inChild), kib);
        return parentSide(kib);
    }

private:
    static SmallTmpfs childSide(const QString &folder, int kib)
    {
        // Never fill a real disk: the folder must be the small tmpfs that the parent asked for.
        struct statfs info {};
        if (::statfs(QFile::encodeName(folder).constData(), &info) != 0 || info.f_type != TMPFS_MAGIC
            || qint64(info.f_blocks) * qint64(info.f_bsize) > qint64(kib) * 1024) {
            ADD_FAILURE() << folder.toStdString() << " is not a tmpfs of " << kib << " KiB";
            return {};
        }
        return {folder, {}};
    }

    static SmallTmpfs parentSide(int kib)
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            return {{}, "unshare(1) is not installed"};
        QProcess probe;
        probe.setStandardOutputFile(QProcess::nullDevice());
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(unshare, {QStringLiteral("-m"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return {{}, "no private mount namespace here (unshare -m needs root or CAP_SYS_ADMIN)"};

        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString filter =
            QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                       QString::fromUtf8(test->name()));
        const QString program = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());

        QTemporaryDir mountPoint;
        if (!mountPoint.isValid()) {
            ADD_FAILURE() << "no folder for the tmpfs";
            return {};
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), mountPoint.path());
        environment.remove(QStringLiteral("GTEST_OUTPUT"));

        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The mount is made inside the new namespace only; 77 tells a failed mount from a failed test.
        child.start(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs -o size=\"$1\"k tmpfs \"$2\" || exit 77; "
                                             "shift 2; exec \"$@\""),
                              QStringLiteral("sh"), QString::number(kib), mountPoint.path(), program, filter});
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished(5000);
            ADD_FAILURE() << "the test did not end on the tmpfs:\n" << child.readAll().toStdString();
            return {};
        }
        const QByteArray output = child.readAll();
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
            return {{}, "could not mount a tmpfs: " + output.toStdString()};
        if (output.contains("[  SKIPPED ] 1 test"))
            return {{}, "skipped on the tmpfs:\n" + output.toStdString()};
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
            || !output.contains("[  PASSED  ] 1 test."))
            ADD_FAILURE() << "on a " << kib << " KiB tmpfs:\n" << output.toStdString();
        return {};
    }
};

// Writes a filler file into `folder` until the file system refuses with ENOSPC; false if it never does.
// Only for the small tmpfs above.
inline bool fillFileSystem(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Whole pages, as a tmpfs hands them out; a tmpfs of a few MiB at most, so bounded well before the limit.
    const QByteArray block(4096, 'f');
    bool full = false;
    for (int i = 0; i < 4096; ++i) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0) {
            full = errno == ENOSPC;
            break;
        }
    }
    ::close(fd);
    return full;
}

} // namespace keyloom::test
