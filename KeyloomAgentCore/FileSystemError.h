#pragma once

#include <QString>

#include <stdexcept>

namespace keyloom {

// A folder or file operation that the system refused; the text names the path and the system's reason.
class FileSystemError : public std::runtime_error {
public:
    // `code`: the errno of the failing call, 0 when none is known.
    FileSystemError(const QString &path, const QString &description, int code = 0)
        : std::runtime_error(description.toStdString())
        , m_path(path)
        , m_description(description)
        , m_code(code)
    {
    }

    const QString &path() const { return m_path; }
    const QString &errorDescription() const { return m_description; }
    int code() const { return m_code; }

private:
    QString m_path;
    QString m_description;
    int m_code;
};

} // namespace keyloom
