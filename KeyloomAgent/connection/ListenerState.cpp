/*
 * Turns the socket error of a failed listen into an errno and a short name. posixCode() holds the
 * mapping; the other ListenerError methods ask it first and fall back on the Qt error, so they
 * agree on which kind of error it is. ListenerState::description() puts that name inside the
 * state's own.
 */
#include "KeyloomAgent/connection/ListenerState.h"

#include <QMetaEnum>

#include <cerrno>
#include <cstring>

namespace keyloom {

namespace {

// Null for a code outside the table; caseDescription() then prints the number.
const char *posixName(int code)
{
    switch (code) {
    case EADDRINUSE:
        return "EADDRINUSE";
    case EACCES:
        return "EACCES";
    case EADDRNOTAVAIL:
        return "EADDRNOTAVAIL";
    case EMFILE:
        return "EMFILE";
    case EAFNOSUPPORT:
        return "EAFNOSUPPORT";
    default:
        return nullptr;
    }
}

} // namespace

ListenerError ListenerError::fromSocketError(QAbstractSocket::SocketError error, QString description)
{
    return {error, std::move(description)};
}

std::optional<int> ListenerError::posixCode() const
{
    // QTcpServer folds errno into these; each of them comes from exactly one errno on bind or listen.
    switch (socketError) {
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EAFNOSUPPORT;
    default:
        return std::nullopt;
    }
}

bool ListenerError::isAddressInUse() const
{
    // An empty optional never equals a number, so an error without an errno gives false.
    return posixCode() == EADDRINUSE;
}

QString ListenerError::domain() const
{
    return posixCode() ? QStringLiteral("POSIX") : QStringLiteral("QAbstractSocket");
}

qint64 ListenerError::code() const
{
    if (const auto posix = posixCode())
        return *posix;
    return qint64(socketError);
}

QString ListenerError::caseDescription() const
{
    if (const auto posix = posixCode()) {
        if (const char *name = posixName(*posix))
            return QStringLiteral("posix(%1)").arg(QLatin1String(name));
        return QStringLiteral("posix(%1)").arg(*posix);
    }
    // No errno here: use Qt's enumerator name, or the bare number if the value has none.
    const QMetaEnum meta = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    if (const char *key = meta.valueToKey(socketError))
        return QString::fromLatin1(key);
    return QString::number(qint64(socketError));
}

QString ListenerState::description() const
{
    // AddressInUseError, for example, becomes EADDRINUSE, then posix(EADDRINUSE), then
    // failed(posix(EADDRINUSE)).
    if (error)
        return QStringLiteral("%1(%2)").arg(rawValue(kind), error->caseDescription());
    return rawValue(kind);
}

} // namespace keyloom
