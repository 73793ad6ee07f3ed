/*
 * Builds the generic text once, in the constructor, from the kind's number, so that what() can
 * return a pointer into a stored string without throwing.
 */
#include "KeyloomAgent/connection/ListenerServiceError.h"

#include <QCoreApplication>

namespace keyloom {

ListenerServiceError::ListenerServiceError(Kind kind)
    : m_kind(kind), m_what(localizedDescription().toStdString())
{
}

QString ListenerServiceError::localizedDescription() const
{
    return QCoreApplication::translate("ListenerServiceError", "The operation couldn’t be completed. (%1 error %2.)")
        .arg(QStringLiteral("KeyloomAgent.ListenerServiceError"))
        .arg(int(m_kind));
}

} // namespace keyloom
