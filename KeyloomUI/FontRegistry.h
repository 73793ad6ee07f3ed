#pragma once

#include "KeyloomUI/FontManaging.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace keyloom {

// Where the UI module's resource folder ("bundle") may be. On Linux a program's folder is both its bundle
// and its resources folder; the module's own resources are the Qt resources compiled into it (":").
struct FontBundleLocations {
    QString mainResources;       // empty when there is none
    QString moduleCodeResources; // the resources that travel with the module's code
    QString mainBundle;

    // The running program's folder, and the module's compiled-in resources.
    static FontBundleLocations forThisProcess();
};

// Registers the module's ten faces with the font manager, once per process, in at most three passes:
// each file for the process, and once more persistently for the user where that fails other than
// with "already registered". Every call is serialised by one lock.
class FontRegistry {
public:
    static constexpr const char *bundleName = "Keyloom_KeyloomUI.bundle";

    FontRegistry(std::shared_ptr<FontManaging> manager, const FontBundleLocations &locations);

    // True when all ten faces can be looked up by PostScript name afterwards.
    bool registerFonts();
    // The availability probe: a face of that PostScript name can be looked up.
    bool isFontAvailable(const QString &postScriptName) const;
    // The paths ("URLs") of every *.ttf, in any letter case, below the module bundle's and the main
    // bundle's Fonts folders, in walk order, the module's first; hidden files skipped.
    QStringList fontFileURLs() const;
    std::optional<FontFaceDescription> faceNamed(const QString &postScriptName) const;

    // The resolved module bundle: the first candidate folder holding Keyloom_KeyloomUI.bundle, else the
    // main bundle.
    QString moduleBundle() const { return m_moduleBundle; }
    qint64 registrationAttempts() const;

private:
    bool allFacesAvailable() const;
    QString findResource(const QString &resources, const QString &name, const QString &subdirectory) const;

    std::shared_ptr<FontManaging> m_manager;
    QString m_mainResources;
    QString m_moduleBundle;
    QString m_moduleResources;

    // Touched only while the lock is held.
    mutable std::mutex m_registrationLock;
    bool m_registrationFinished = false;
    bool m_registrationResult = false;
    qint64 m_registrationAttempts = 0;
};

} // namespace keyloom
