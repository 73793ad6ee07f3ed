#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace keyloom {

// The outcome of one executor request: ok, or an error with its wire code and message. `Self`
// adds one field, the identifier that was asked for, and is built as {{kind, code, message}, id}.
// `unusedCode` stands in the code of an ok outcome.
template <typename Self, typename Code, Code unusedCode>
struct ExecutorResult {
    enum class Kind { ok, error };

    Kind kind = Kind::ok;
    Code code = unusedCode;         // meaningful for errors only
    std::optional<QString> message; // errors only

    static Self ok(const QString &id) { return {{Kind::ok, unusedCode, std::nullopt}, id}; }
    static Self error(const QString &id, Code code, std::optional<QString> message)
    {
        return {{Kind::error, code, std::move(message)}, id};
    }

    bool isOk() const { return kind == Kind::ok; }
    bool operator==(const ExecutorResult &) const = default;
};

} // namespace keyloom
