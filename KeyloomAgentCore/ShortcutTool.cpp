/*
 * Finds the tool's path once, then tests on each locate() call whether that path can be run.
 */
#include "KeyloomAgentCore/ShortcutTool.h"

#include "KeyloomAgentCore/RunOnPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace keyloom::ShortcutTool {

namespace {

const QString toolName = QStringLiteral("keyloom-shortcuts");

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString installedPath()
{
    // The initializer of a local static runs once even when several pool threads arrive together,
    // so a tool installed later at another place isn't picked up by this process.
    static const QString path = [] {
        const QString beside = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(toolName);
        if (isExecutableFile(beside))
            return beside;
        const QString onPath = QStandardPaths::findExecutable(toolName);
        return onPath.isEmpty() ? beside : onPath;
    }();
    return path;
}

QCoro::Task<std::optional<QString>> locate(std::optional<QString> executable)
{
    // Not a coroutine itself: g++ 12 frees the captures twice of a lambda in a co_await expression.
    return runOnPool(QThreadPool::globalInstance(), [executable = std::move(executable)]() -> std::optional<QString> {
        // value_or() evaluates its argument in any case, so installedPath() may search the disk
        // here even when a path was given; that is why it stands inside the pool's work.
        const QString path = executable.value_or(installedPath());
        if (!isExecutableFile(path))
            return std::nullopt;
        return path;
    });
}

} // namespace keyloom::ShortcutTool
