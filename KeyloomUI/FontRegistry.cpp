/*
 * Finds the module's font files and has the font manager register them until every face can be
 * looked up by name. The constructor settles once which folders are searched; registerFonts() then
 * tries the expected path of each face, falls back to walking the Fonts folders, and hands the
 * files to the manager. Success is judged by looking the faces up again, not by what the manager
 * returned. The outcome is kept under a lock, so later calls repeat no finished work.
 */
#include "KeyloomUI/FontRegistry.h"

#include "KeyloomUI/DeckTypography.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

namespace keyloom {

FontBundleLocations FontBundleLocations::forThisProcess()
{
    FontBundleLocations locations;
    // The program's folder is known only once an application object exists; without one both paths
    // stay empty and the constructor skips them.
    if (QCoreApplication::instance()) {
        locations.mainResources = QCoreApplication::applicationDirPath();
        locations.mainBundle = locations.mainResources;
    }
    locations.moduleCodeResources = QStringLiteral(":");
    return locations;
}

FontRegistry::FontRegistry(std::shared_ptr<FontManaging> manager, const FontBundleLocations &locations)
    : m_manager(std::move(manager)), m_mainResources(locations.mainResources)
{
    const QString bundle = QString::fromLatin1(bundleName);
    // The order decides which bundle wins. The compiled-in candidate ":" becomes
    // ":/Keyloom_KeyloomUI.bundle", which QFileInfo can test like a folder on disk.
    for (const QString &candidate : {locations.mainResources, locations.moduleCodeResources, locations.mainBundle}) {
        if (candidate.isEmpty())
            continue;
        const QString folder = candidate + QLatin1Char('/') + bundle;
        if (QFileInfo(folder).isDir()) {
            m_moduleBundle = folder;
            m_moduleResources = folder;
            return;
        }
    }
    // No module bundle: every lookup goes to the main bundle, and what is missing is served by system fonts.
    m_moduleBundle = locations.mainBundle;
    m_moduleResources = locations.mainResources;
}

bool FontRegistry::isFontAvailable(const QString &postScriptName) const
{
    return m_manager->faceNamed(postScriptName).has_value();
}

std::optional<FontFaceDescription> FontRegistry::faceNamed(const QString &postScriptName) const
{
    return m_manager->faceNamed(postScriptName);
}

bool FontRegistry::allFacesAvailable() const
{
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces) {
        if (!isFontAvailable(QString::fromLatin1(face.name)))
            return false;
    }
    return true;
}

// An empty result means "not here" and makes registerFonts() try the next folder.
QString FontRegistry::findResource(const QString &resources, const QString &name, const QString &subdirectory) const
{
    if (resources.isEmpty())
        return {};
    const QString path = resources + QLatin1Char('/') + subdirectory + QLatin1Char('/') + name + QStringLiteral(".ttf");
    return QFileInfo(path).isFile() ? path : QString();
}

QStringList FontRegistry::fontFileURLs() const
{
    QStringList files;
    for (const QString &resources : {m_moduleResources, m_mainResources}) {
        if (resources.isEmpty())
            continue;
        // Without QDir::Hidden the walk skips hidden files and does not enter hidden folders.
        QDirIterator walk(resources + QStringLiteral("/Fonts"), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (walk.fileInfo().suffix().toLower() == QLatin1String("ttf"))
                files.append(path);
        }
    }
    return files;
}

bool FontRegistry::registerFonts()
{
    // The mutex is not recursive and stays held during the whole pass, so nothing called from here
    // may call registrationAttempts() or registerFonts().
    std::lock_guard lock(m_registrationLock);
    if (m_registrationFinished)
        return m_registrationResult;
    // Faces that are already there finish the work without counting as an attempt.
    if (allFacesAvailable()) {
        m_registrationResult = true;
        m_registrationFinished = true;
        return true;
    }
    ++m_registrationAttempts;

    QMap<QString, QString> files; // face name (a file's base name) to its path
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces) {
        const QString name = QString::fromLatin1(face.name);
        const QString subdirectory = QString::fromLatin1(face.subdirectory);
        QString path = findResource(m_moduleResources, name, subdirectory);
        if (path.isEmpty())
            path = findResource(m_mainResources, name, subdirectory);
        if (!path.isEmpty())
            files.insert(name, path);
    }
    // The walk is needed only when a face was missing from its expected path.
    if (files.size() < qsizetype(std::size(DeckTypography::fontFaces))) {
        for (const QString &path : fontFileURLs()) {
            // completeBaseName() cuts just the last suffix, so "A.b.ttf" gives "A.b", the form in
            // which face names are keyed above. A path already found is kept, and among walked
            // files of the same name the first wins.
            const QString key = QFileInfo(path).completeBaseName();
            if (!files.contains(key))
                files.insert(key, path);
        }
    }

    for (const QString &path : std::as_const(files)) {
        if (m_manager->registerFont(path, FontScope::process) == FontRegistration::failed)
            m_manager->registerFont(path, FontScope::persistentUser); // its outcome changes nothing here
    }

    m_registrationResult = allFacesAvailable();
    // A failed pass may be repeated by a later call, but the third failure is final: a fourth call
    // returns false without touching a file.
    if (m_registrationResult || m_registrationAttempts >= 3)
        m_registrationFinished = true;
    return m_registrationResult;
}

qint64 FontRegistry::registrationAttempts() const
{
    std::lock_guard lock(m_registrationLock);
    return m_registrationAttempts;
}

} // namespace keyloom
