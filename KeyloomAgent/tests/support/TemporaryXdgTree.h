#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace keyloom::testing {

// A private $XDG_DATA_HOME and two $XDG_DATA_DIRS folders for the life of the object; the previous
// values come back afterwards.
class TemporaryXdgTree {
public:
    TemporaryXdgTree();
    ~TemporaryXdgTree();

    QString root() const { return m_dir.path(); }
    QString dataHome() const;
    // index 0 and 1, in $XDG_DATA_DIRS order.
    QString dataDir(int index) const;
    // "<data folder>/applications", created on first use.
    QString applicationsIn(const QString &dataFolder) const;

    // Writes a file, creating its folders; returns its path.
    static QString writeFile(const QString &path, const QByteArray &content);

private:
    QTemporaryDir m_dir;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace keyloom::testing
