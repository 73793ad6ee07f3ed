/*
 * Points the XDG data variables at folders inside a temporary directory and can fill them with
 * files. The constructor saves each variable before overwriting it, and the destructor puts the
 * saved values back. The environment belongs to the whole process, so two overlapping objects must
 * be destroyed in reverse order of creation.
 */
#include "TemporaryXdgTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace keyloom::testing {

TemporaryXdgTree::TemporaryXdgTree()
{
    // Checked before the environment is touched, because a throwing constructor never reaches the
    // destructor that would restore it.
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    const QByteArray home = QFile::encodeName(dataHome());
    const QByteArray dirs = QFile::encodeName(dataDir(0) + QLatin1Char(':') + dataDir(1));
    for (const auto &[name, value] : {std::pair{QByteArray("XDG_DATA_HOME"), home},
                                      std::pair{QByteArray("XDG_DATA_DIRS"), dirs}}) {
        // An unset variable is saved as nullopt, apart from one set to an empty value, so that the
        // destructor can unset it again.
        m_saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                  ? std::optional<QByteArray>(qgetenv(name.constData()))
                                  : std::nullopt});
        qputenv(name.constData(), value);
    }
    QDir().mkpath(dataHome());
    QDir().mkpath(dataDir(0));
    QDir().mkpath(dataDir(1));
}

// This body runs before m_dir is destroyed, so the variables no longer point at the folder when it
// is removed.
TemporaryXdgTree::~TemporaryXdgTree()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString TemporaryXdgTree::dataHome() const
{
    return m_dir.filePath(QStringLiteral("home/.local/share"));
}

QString TemporaryXdgTree::dataDir(int index) const
{
    return m_dir.filePath(QStringLiteral("system%1/share").arg(index));
}

QString TemporaryXdgTree::applicationsIn(const QString &dataFolder) const
{
    const QString path = QDir(dataFolder).filePath(QStringLiteral("applications"));
    QDir().mkpath(path);
    return path;
}

QString TemporaryXdgTree::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

} // namespace keyloom::testing
