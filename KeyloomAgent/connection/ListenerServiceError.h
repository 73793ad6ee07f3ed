#pragma once

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <string>

namespace keyloom {

// The listener service's own failures. They have no text of their own: callers show the generic description.
class ListenerServiceError : public std::exception {
public:
    enum class Kind {
        invalidPort,    // the port number was refused
        alreadyRunning, // start while a listener exists and runs
        notRunning,     // declared for callers; the service never throws it
    };

    explicit ListenerServiceError(Kind kind);

    static ListenerServiceError invalidPort() { return ListenerServiceError(Kind::invalidPort); }
    static ListenerServiceError alreadyRunning() { return ListenerServiceError(Kind::alreadyRunning); }
    static ListenerServiceError notRunning() { return ListenerServiceError(Kind::notRunning); }

    Kind kind() const { return m_kind; }
    // "The operation couldn’t be completed. (KeyloomAgent.ListenerServiceError error 1.)"
    QString localizedDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const ListenerServiceError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
    std::string m_what;
};

inline size_t qHash(const ListenerServiceError &error, size_t seed = 0) noexcept
{
    return ::qHash(int(error.kind()), seed);
}

} // namespace keyloom
