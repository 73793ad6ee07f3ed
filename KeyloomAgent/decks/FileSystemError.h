#pragma once

#include <QString>

#include <stdexcept>

namespace keyloom {

// A folder or file operation that the system refused; the text names the path and the system's reason.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString &path, const QString &description)
        : std::runtime_error(description.toStdString())
        , m_path(path)
        , m_description(description)
    {
    }

    const QString &path() const { return m_path; }
    const QString &errorDescription() const { return m_description; }

private:
    QString m_path;
    QString m_description;
};

} // namespace keyloom
