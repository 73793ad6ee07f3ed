/*
 * Builds the error's text once, in the constructor, and keeps it, so that what() can hand out a
 * pointer that stays valid while the error is unchanged and alive.
 */
#include "KeyloomAgentCore/ShortcutsCatalogError.h"

namespace keyloom {

ShortcutsCatalogError::ShortcutsCatalogError(Code code, std::int32_t exitCode, QString standardError)
    : m_code(code)
    , m_exitCode(exitCode)
    , m_standardError(std::move(standardError))
    , m_what(description().toStdString())
{
}

ShortcutsCatalogError ShortcutsCatalogError::listFailed(std::int32_t exitCode, QString standardError)
{
    return ShortcutsCatalogError(Code::listFailed, exitCode, std::move(standardError));
}

QString ShortcutsCatalogError::description() const
{
    switch (m_code) {
    case Code::listFailed: {
        // Standard error of nothing but white space counts as empty, so the exit code is shown
        // instead, as in "(exit 2)".
        const QString trimmed = m_standardError.trimmed();
        if (!trimmed.isEmpty())
            return QStringLiteral("Could not list Shortcuts: ") + trimmed;
        return QStringLiteral("Could not list Shortcuts (exit %1).").arg(m_exitCode);
    }
    case Code::executableMissing:
        return QStringLiteral("The shortcuts CLI is not available on this computer.");
    case Code::parseFailed:
        return QStringLiteral("Could not parse the Shortcuts list.");
    }
    return {};
}

} // namespace keyloom
