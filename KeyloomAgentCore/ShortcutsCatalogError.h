#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace keyloom {

// Why the Shortcuts could not be listed; what() is the text shown in the editor.
class ShortcutsCatalogError : public std::exception {
public:
    enum class Code { listFailed, executableMissing, parseFailed };

    static ShortcutsCatalogError listFailed(std::int32_t exitCode, QString standardError);
    static ShortcutsCatalogError executableMissing() { return ShortcutsCatalogError(Code::executableMissing); }
    // Never thrown: unreadable lines are skipped.
    static ShortcutsCatalogError parseFailed() { return ShortcutsCatalogError(Code::parseFailed); }

    Code code() const { return m_code; }
    std::int32_t exitCode() const { return m_exitCode; }             // listFailed only
    const QString &standardError() const { return m_standardError; } // listFailed only, untrimmed

    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const ShortcutsCatalogError &other) const
    {
        return m_code == other.m_code && m_exitCode == other.m_exitCode && m_standardError == other.m_standardError;
    }

private:
    explicit ShortcutsCatalogError(Code code, std::int32_t exitCode = 0, QString standardError = {});

    Code m_code;
    std::int32_t m_exitCode;
    QString m_standardError;
    std::string m_what;
};

} // namespace keyloom
