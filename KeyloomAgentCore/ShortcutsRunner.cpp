/*
 * Runs a Shortcut through the tool and reduces whatever happens to one result value. run() answers
 * a missing tool or a malformed identifier itself, turns an exception from the process runner into
 * a runFailed result, and gives a finished process to classify(). classify() looks at the
 * time-out, then the exit code, then the words on standard error. Only a failure that none of
 * those explain carries the tool's own text, cut to its end; the other errors from classify() use
 * fixed texts.
 */
#include "KeyloomAgentCore/ShortcutsRunner.h"

#include "KeyloomAgentCore/ShortcutFailureWords.h"
#include "KeyloomAgentCore/ShortcutTool.h"
#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/linux/PosixProcessRunner.h"

#include <exception>

namespace keyloom {

const QString ShortcutsRunner::toolMissingText = QStringLiteral("The shortcuts CLI is not available on this computer.");
const QString ShortcutsRunner::notFoundText = QStringLiteral("Shortcut missing \u2014 replace it in Edit Deck.");
const QString ShortcutsRunner::cancelledText = QStringLiteral("Needs permission or input on your computer.");
const QString ShortcutsRunner::timedOutText = QStringLiteral("Still waiting on your computer \u2014 check for a dialog.");
const QString ShortcutsRunner::runFailedText = QStringLiteral("Could not run Shortcut on this computer.");

namespace {

template <std::size_t count>
bool containsAny(const QString &text, const std::array<std::string_view, count> &words)
{
    for (const std::string_view word : words) {
        // The comparison is case-sensitive and the word lists are in lower case, so the caller
        // must lower the text first.
        if (text.contains(QLatin1StringView(word.data(), qsizetype(word.size()))))
            return true;
    }
    return false;
}

// The order decides when several words occur: "permission file not found" is notFound, because the
// missing words are tried first. Exit code 143 is 128 + 15, a child ended by SIGTERM, and counts
// as cancelled even without a matching word. A refusal shares that code, and so its fixed text.
ShortcutErrorCode classification(int exitCode, const QString &lowered)
{
    if (containsAny(lowered, ShortcutFailureWords::missing))
        return ShortcutErrorCode::notFound;
    if (containsAny(lowered, ShortcutFailureWords::cancelled) || exitCode == 143)
        return ShortcutErrorCode::cancelled;
    if (containsAny(lowered, ShortcutFailureWords::refused))
        return ShortcutErrorCode::cancelled;
    return ShortcutErrorCode::runFailed;
}

// Where the last `count` characters of `text` begin, a surrogate pair counted as one.
qsizetype startOfLast(QStringView text, qsizetype count)
{
    // Steps back one character at a time and takes both halves of a surrogate pair together, so a
    // cut never splits one. For "abc" and a count of 2 it returns 1; it returns 0 when the text
    // has no more than `count` characters.
    qsizetype start = text.size();
    for (; start > 0 && count > 0; --count) {
        --start;
        if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
            --start;
    }
    return start;
}

// At most `limit` characters: `text`, or "…" and its end.
QString ending(const QString &text, qsizetype limit)
{
    if (startOfLast(text, limit) == 0)
        return text;
    // The "…" takes one place of the limit, hence limit - 1: "abcde" with a limit of 3 becomes
    // "…de".
    return QStringLiteral("\u2026") + text.mid(startOfLast(text, limit - 1));
}

} // namespace

ShortcutsRunner::ShortcutsRunner(std::optional<QString> executable, std::shared_ptr<ProcessRunning> runner,
                                 double timeout)
    : m_executable(std::move(executable))
    , m_runner(runner ? std::move(runner) : std::make_shared<PosixProcessRunner>())
    , m_timeout(timeout)
{
}

ShortcutRunResult ShortcutsRunner::classify(const QString &identifier, const ProcessRunResult &result)
{
    // Tested before the exit code, so that a run stopped at its deadline is reported as timed out
    // whatever code came with it, 0 and 143 included.
    if (result.timedOut)
        return ShortcutRunResult::error(identifier, ShortcutErrorCode::timedOut, timedOutText);
    if (result.exitCode == 0)
        return ShortcutRunResult::ok(identifier);

    const QString trimmed = result.standardError.trimmed();
    // Only the copy used for matching is lowered; the message below keeps the tool's own letter
    // case.
    const ShortcutErrorCode code = classification(result.exitCode, trimmed.toLower());
    switch (code) {
    case ShortcutErrorCode::notFound:
        return ShortcutRunResult::error(identifier, code, notFoundText);
    case ShortcutErrorCode::cancelled:
        return ShortcutRunResult::error(identifier, code, cancelledText);
    default:
        return ShortcutRunResult::error(identifier, code,
                                        trimmed.isEmpty() ? runFailedText : ending(trimmed, messageLimit));
    }
}

QCoro::Task<ShortcutRunResult> ShortcutsRunner::run(QString identifier) const
{
    // Taken before the first suspension: the runner may be gone before the run ends.
    const std::shared_ptr<ProcessRunning> runner = m_runner;
    const double timeout = m_timeout;

    const std::optional<QString> tool = co_await ShortcutTool::locate(m_executable);
    if (!tool)
        co_return ShortcutRunResult::error(identifier, ShortcutErrorCode::runFailed, toolMissingText);
    // Comes after the search for the tool, so with no tool even a malformed identifier is answered
    // with toolMissingText.
    if (!ShortcutsCatalog::isShortcutIdentifier(identifier))
        co_return ShortcutRunResult::error(identifier, ShortcutErrorCode::notFound, notFoundText);

    // The identifier is copied, not moved, because each result below still needs it.
    QStringList arguments {QStringLiteral("run"), identifier};
    ProcessRunResult result;
    try {
        result = co_await runner->run(*tool, std::move(arguments), timeout);
    } catch (const std::exception &error) {
        // Mostly a child that could not be started; the exception's own text becomes the message.
        // Catching here, and everything else below, keeps a throwing process runner from breaking
        // the promise that run() gives a result.
        co_return ShortcutRunResult::error(identifier, ShortcutErrorCode::runFailed, QString::fromUtf8(error.what()));
    } catch (...) {
        co_return ShortcutRunResult::error(identifier, ShortcutErrorCode::runFailed,
                                           QStringLiteral("The operation couldn\u2019t be completed."));
    }
    co_return classify(identifier, result);
}

} // namespace keyloom
