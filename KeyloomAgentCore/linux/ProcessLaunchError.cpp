/*
 * Builds the exception text from the executable and the errno's generic-category message, and
 * keeps both values so a caller can read the number without parsing the text.
 */
#include "KeyloomAgentCore/linux/ProcessLaunchError.h"

#include <system_error>

namespace keyloom {

namespace {

std::string describe(const QString &executable, int errorNumber)
{
    return "Could not start \u201c" + executable.toStdString() + "\u201d: "
        + std::generic_category().message(errorNumber) + ".";
}

} // namespace

ProcessLaunchError::ProcessLaunchError(const QString &executable, int errorNumber)
    : std::runtime_error(describe(executable, errorNumber))
    , m_executable(executable)
    , m_errorNumber(errorNumber)
{
}

} // namespace keyloom
