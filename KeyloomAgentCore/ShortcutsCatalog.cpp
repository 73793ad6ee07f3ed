/*
 * Lists the user's Shortcuts by running the tool and parsing the text it prints. list() first
 * locates the executable, then awaits the process and turns a time-out or a non-zero exit into an
 * exception, so parseList() sees only the output of a successful run. parseList() cuts that output
 * into lines and leaves it to parseLine() to accept or drop each one. findVoiceShortcut() works on
 * a finished list and runs nothing.
 */
#include "KeyloomAgentCore/ShortcutsCatalog.h"

#include "KeyloomAgentCore/LineBreaks.h"
#include "KeyloomAgentCore/ShortcutTool.h"
#include "KeyloomAgentCore/linux/PosixProcessRunner.h"

#include "protocol/MacIconSyncPolicy.h"

namespace keyloom {

const QString ShortcutsCatalog::voiceShortcutName = QStringLiteral("Keyloom \u2014 Voice in Cursor");
const QString ShortcutsCatalog::voiceShortcutLabel = QStringLiteral("Voice prompt in Cursor");
const QString ShortcutsCatalog::voiceShortcutSymbol = QStringLiteral("mic.fill");

QString ShortcutsCatalog::defaultExecutable()
{
    return ShortcutTool::installedPath();
}

ShortcutsCatalog::ShortcutsCatalog(std::optional<QString> executable, std::shared_ptr<ProcessRunning> runner)
    : m_executable(std::move(executable))
    , m_runner(runner ? std::move(runner) : std::make_shared<PosixProcessRunner>())
{
}

QCoro::Task<QList<CatalogShortcut>> ShortcutsCatalog::list() const
{
    // Taken before the first suspension: the catalog may be gone before the list ends.
    const std::shared_ptr<ProcessRunning> runner = m_runner;

    // The member is copied into the call's parameter before the coroutine suspends, so it isn't
    // read after the catalog may be gone.
    const std::optional<QString> tool = co_await ShortcutTool::locate(m_executable);
    if (!tool)
        throw ShortcutsCatalogError::executableMissing();
    QStringList arguments {QStringLiteral("list"), QStringLiteral("--show-identifiers")};
    const ProcessRunResult result = co_await runner->run(*tool, std::move(arguments), listTimeout);
    if (result.timedOut || result.exitCode != 0)
        throw ShortcutsCatalogError::listFailed(result.exitCode, result.standardError);
    co_return parseList(result.standardOutput);
}

QList<CatalogShortcut> ShortcutsCatalog::parseList(const QString &output)
{
    QList<CatalogShortcut> shortcuts;
    qsizetype start = 0;
    // Runs one step past the end so that a last line without a line break is parsed too: "a\nb"
    // gives the pieces "a" and "b". Empty pieces, as after a final line break, are dropped by
    // parseLine().
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output[i]))
            continue;
        if (auto entry = parseLine(output.mid(start, i - start)))
            shortcuts.append(std::move(*entry));
        start = i + 1;
    }
    return shortcuts;
}

std::optional<CatalogShortcut> ShortcutsCatalog::parseLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.endsWith(u')'))
        return std::nullopt;
    const qsizetype open = trimmed.lastIndexOf(u'(');
    // Covers both -1, when there is no "(", and 0, when nothing stands before it to be the name.
    if (open <= 0)
        return std::nullopt;
    // The 2 takes off both parentheses: in "Tea (x)", of size 7 with "(" at 4, one character is
    // taken from position 5. Using the last "(" lets a name hold parentheses of its own.
    QString identifier = trimmed.mid(open + 1, trimmed.size() - open - 2).trimmed();
    QString name = trimmed.left(open).trimmed();
    if (!isShortcutIdentifier(identifier) || name.isEmpty())
        return std::nullopt;
    return CatalogShortcut {std::move(name), std::move(identifier)};
}

bool ShortcutsCatalog::isShortcutIdentifier(const QString &text)
{
    // The same shape the icon keys are told by.
    return MacIconSyncPolicy::isUUIDShaped(text);
}

std::optional<CatalogShortcut> ShortcutsCatalog::findVoiceShortcut(const QList<CatalogShortcut> &shortcuts)
{
    // The exact name gets a pass of its own, so it wins even when a looser match stands earlier in
    // the list.
    for (const CatalogShortcut &shortcut : shortcuts) {
        if (shortcut.name == voiceShortcutName)
            return shortcut;
    }
    for (const CatalogShortcut &shortcut : shortcuts) {
        if (shortcut.name.contains(QLatin1StringView("Voice"), Qt::CaseInsensitive)
            && shortcut.name.contains(QLatin1StringView("Cursor"), Qt::CaseInsensitive))
            return shortcut;
    }
    return std::nullopt;
}

} // namespace keyloom
