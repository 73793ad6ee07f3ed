#pragma once

#include "protocol/StringEnum.h"

#include <QAbstractSocket>
#include <QString>

#include <optional>
#include <utility>

namespace keyloom {

// Why a listener could not listen: the socket error, with the errno it stands for where there is one.
struct ListenerError {
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    QString description;

    static ListenerError fromSocketError(QAbstractSocket::SocketError error, QString description);

    // The errno of the failure (EADDRINUSE, EACCES, ...), or none when the socket error has no single one.
    std::optional<int> posixCode() const;
    bool isAddressInUse() const;
    // "POSIX" for an errno, otherwise "QAbstractSocket".
    QString domain() const;
    // The errno, otherwise the socket error's number.
    qint64 code() const;
    // The error's own name: "posix(EADDRINUSE)", or the socket error's enumerator name.
    QString caseDescription() const;

    bool operator==(const ListenerError &) const = default;
};

enum class ListenerStateKind { setup, waiting, ready, failed, cancelled };

constexpr auto enumTable(ListenerStateKind)
{
    return EnumTable<ListenerStateKind, 5>{{
        {ListenerStateKind::setup, "setup"},
        {ListenerStateKind::waiting, "waiting"},
        {ListenerStateKind::ready, "ready"},
        {ListenerStateKind::failed, "failed"},
        {ListenerStateKind::cancelled, "cancelled"},
    }};
}

// A state that a listener reports; waiting and failed carry an error.
struct ListenerState {
    ListenerStateKind kind = ListenerStateKind::setup;
    std::optional<ListenerError> error;

    static ListenerState setup() { return {ListenerStateKind::setup, std::nullopt}; }
    static ListenerState waiting(ListenerError error) { return {ListenerStateKind::waiting, std::move(error)}; }
    static ListenerState ready() { return {ListenerStateKind::ready, std::nullopt}; }
    static ListenerState failed(ListenerError error) { return {ListenerStateKind::failed, std::move(error)}; }
    static ListenerState cancelled() { return {ListenerStateKind::cancelled, std::nullopt}; }

    // "failed(posix(EADDRINUSE))", "ready", ...
    QString description() const;

    bool operator==(const ListenerState &) const = default;
};

} // namespace keyloom
