/*
 * Creates two folders under the temporary root and exports their paths; the data/fonts folder
 * itself is not made here.
 */
#include "FreshFontEnvironment.h"

#include <QDir>

namespace keyloom::uitest {

FreshFontEnvironment::FreshFontEnvironment()
{
    QDir().mkpath(m_root.filePath(QStringLiteral("data")));
    QDir().mkpath(m_root.filePath(QStringLiteral("cache")));
    qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
}

} // namespace keyloom::uitest
