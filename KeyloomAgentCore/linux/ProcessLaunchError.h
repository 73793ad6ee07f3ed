#pragma once

#include <QString>

#include <stdexcept>

namespace keyloom {

// A child process could not be started (missing or non-executable file, no resources, ...).
class ProcessLaunchError : public std::runtime_error {
public:
    ProcessLaunchError(const QString &executable, int errorNumber);

    const QString &executable() const { return m_executable; }
    // The errno of the failed start.
    int errorNumber() const { return m_errorNumber; }

private:
    QString m_executable;
    int m_errorNumber;
};

} // namespace keyloom
