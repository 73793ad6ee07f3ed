/*
 * Gives GoogleTest a readable form of the three result types, through one shared template and a
 * thin PrintTo overload for each type that picks out its identifier.
 */
#pragma once

// Readable failure messages for the executors' results: ok(id) or error(id, code, "message").

#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/ShortcutRunResult.h"
#include "KeyloomAgentCore/SystemActionResult.h"
#include "protocol/StringEnum.h"

#include <QString>

#include <ostream>

namespace keyloom {

namespace test {
template <typename Result>
void printExecutorResult(const Result &result, const QString &id, std::ostream *out)
{
    *out << (result.isOk() ? "ok(" : "error(") << id.toStdString();
    if (!result.isOk())
        *out << ", " << rawValue(result.code).toStdString() << ", \""
             << result.message.value_or(QStringLiteral("<none>")).toStdString() << "\"";
    *out << ")";
}
} // namespace test

// These overloads must stay in the namespace of their result types, or argument-dependent lookup
// will miss them.
inline void PrintTo(const AppLauncherOutcome &outcome, std::ostream *out)
{
    test::printExecutorResult(outcome, outcome.bundleId, out);
}

inline void PrintTo(const SystemActionResult &result, std::ostream *out)
{
    test::printExecutorResult(result, result.actionId, out);
}

inline void PrintTo(const ShortcutRunResult &result, std::ostream *out)
{
    test::printExecutorResult(result, result.shortcutIdentifier, out);
}

} // namespace keyloom
