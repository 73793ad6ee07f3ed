#pragma once

// What the process, Shortcut and icon tests share: a Qt application, awaiting a task, a scripted
// process runner and a private Shortcuts folder.

#include "KeyloomAgentCore/CatalogShortcut.h"
#include "KeyloomAgentCore/ProcessRunning.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <ostream>

// Readable failure messages for texts (found by argument-dependent lookup, so in QString's namespace).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace keyloom {

inline void PrintTo(const CatalogShortcut &shortcut, std::ostream *out)
{
    *out << "{\"" << shortcut.name.toStdString() << "\", " << shortcut.identifier.toStdString() << "}";
}

namespace testing {

// Coroutines resume from the application's event loop; icons render through its plugins.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::application<QGuiApplication>("keyloom-core-test");
}

// Runs the event loop until the task is done; rethrows what it threw.
template <typename T>
T await(QCoro::Task<T> task)
{
    ensureApplication();
    return test::awaitTask(std::move(task));
}

// Answers every run with `answer` (or throws `failure`) and records the calls.
class ScriptedProcessRunner : public ProcessRunning {
public:
    struct Call {
        QString executable;
        QStringList arguments;
        double timeout = 0;
    };

    ProcessRunResult answer;
    std::function<void()> failure; // throws when set
    QList<Call> calls;

    QCoro::Task<ProcessRunResult> run(QString executable, QStringList arguments, double timeout) override
    {
        calls.append({executable, arguments, timeout});
        if (failure)
            failure();
        co_return answer;
    }
};

// A private $XDG_DATA_HOME for the life of the object, holding the tool's Shortcuts folder.
class TemporaryShortcutFolder {
public:
    TemporaryShortcutFolder()
        : m_saved(qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt)
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
        QDir().mkpath(path());
    }
    ~TemporaryShortcutFolder()
    {
        if (m_saved)
            qputenv("XDG_DATA_HOME", *m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TemporaryShortcutFolder(const TemporaryShortcutFolder &) = delete;
    TemporaryShortcutFolder &operator=(const TemporaryShortcutFolder &) = delete;

    QString root() const { return m_dir.path(); }
    QString path() const { return m_dir.filePath(QStringLiteral("KeyloomAgent/Shortcuts")); }

    // Writes one file of the folder; returns its path.
    QString write(const QString &fileName, const QByteArray &content) const
    {
        const QString filePath = QDir(path()).filePath(fileName);
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            throw std::runtime_error("cannot write " + filePath.toStdString());
        return filePath;
    }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_saved;
};

} // namespace testing
} // namespace keyloom
