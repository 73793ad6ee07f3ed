#pragma once

#include <QString>
#include <QTemporaryDir>

namespace keyloom::uitest {

// Points XDG_DATA_HOME and XDG_CACHE_HOME at a folder of the test's own, so the user's font folder
// starts empty and fontconfig's cache stays out of the way. Must be made before fontconfig or Qt's font
// database is first used in the process.
class FreshFontEnvironment {
public:
    FreshFontEnvironment();
    QString userFontFolder() const { return m_root.filePath(QStringLiteral("data/fonts")); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }

private:
    QTemporaryDir m_root;
};

} // namespace keyloom::uitest
