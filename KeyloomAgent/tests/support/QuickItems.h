#pragma once

#include <QQuickItem>
#include <QString>

namespace keyloom::testing {

// The first item named `name` below `start`, depth first.
inline QQuickItem *findItem(QQuickItem *start, const QString &name)
{
    for (QQuickItem *child : start->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace keyloom::testing
