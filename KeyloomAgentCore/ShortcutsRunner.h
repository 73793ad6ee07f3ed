#pragma once

#include "KeyloomAgentCore/ProcessRunResult.h"
#include "KeyloomAgentCore/ProcessRunning.h"
#include "KeyloomAgentCore/ShortcutRunResult.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace keyloom {

// Runs one Shortcut with "<tool> run <identifier>" and sorts the outcome into the wire's codes.
// Copies share the process runner.
class ShortcutsRunner {
public:
    static constexpr double defaultTimeout = 25.0;
    // Characters of the tool's standard error that a failed run's message carries at most: its end,
    // where the reason is, after a "…" when the rest was left out.
    static constexpr qsizetype messageLimit = 400;

    // `executable` none: the installed tool (ShortcutTool::installedPath); `runner` null: a new
    // PosixProcessRunner.
    explicit ShortcutsRunner(std::optional<QString> executable = std::nullopt,
                             std::shared_ptr<ProcessRunning> runner = nullptr, double timeout = defaultTimeout);

    const std::optional<QString> &executable() const { return m_executable; }
    const std::shared_ptr<ProcessRunning> &runner() const { return m_runner; }
    double timeout() const { return m_timeout; }

    // Never throws. A string that is not in Shortcut identifier form is answered notFound without
    // starting the tool: no Shortcut can have it.
    QCoro::Task<ShortcutRunResult> run(QString identifier) const;

    // The result for a finished run of the tool: timed out, ok, or an error sorted by the words on
    // its standard error and by its exit code. The tool keeps those words out of what a Shortcut's
    // own command writes there.
    static ShortcutRunResult classify(const QString &identifier, const ProcessRunResult &result);

    // The fixed texts sent to the phone.
    static const QString toolMissingText;
    static const QString notFoundText;
    static const QString cancelledText;
    static const QString timedOutText;
    static const QString runFailedText; // when the tool said nothing

private:
    std::optional<QString> m_executable;
    std::shared_ptr<ProcessRunning> m_runner;
    double m_timeout;
};

} // namespace keyloom
