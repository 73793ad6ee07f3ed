/*
 * Checks how FontRegistry finds font files, hands them to the font manager and decides whether to
 * try again. FontTree lays out real but empty files in a temporary folder and builds a registry
 * over it, with a fake manager that is told what to answer and records what it was asked. The
 * table covers a single pass, with a new tree for each row; the fixture tests call one registry
 * several times to show the limit on passes and the lasting answer. Files and answers have to be
 * in place before the registerFonts() call that should see them.
 */
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/FontRegistry.h"
#include "support/FakeFontManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace keyloom;
using keyloom::uitest::FakeFontManager;

namespace {

// A program folder ("app") and the module's own resources ("module"); the bundle folder goes in either.
struct FontTree {
    static constexpr const char *moduleBundle = "module/Keyloom_KeyloomUI.bundle";

    QTemporaryDir root;
    // Shared with the registries made below, so a test can change the answers and read the
    // recorded calls while a registry is in use.
    std::shared_ptr<FakeFontManager> manager = std::make_shared<FakeFontManager>();

    QString path(const QString &relative) const { return root.filePath(relative); }

    // Creates the folders first, as QFile does not. The file stays empty, because the tests depend
    // only on its path and name.
    void touch(const QString &relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The faces by name under `folder` (a bundle or the program folder), all but those in `except`.
    void addFaces(const QString &folder, const QStringList &except = {}) const
    {
        // Each face goes where the lookup by name expects it, for example
        // Fonts/Caveat/Caveat-Bold.ttf under the folder. facePaths() builds the same paths for the
        // expectations, so the two have to change together.
        for (const DeckTypography::FontFace &face : DeckTypography::fontFaces) {
            const QString name = QString::fromLatin1(face.name);
            if (!except.contains(name))
                touch(folder + QLatin1Char('/') + QString::fromLatin1(face.subdirectory) + QLatin1Char('/') + name +
                      QStringLiteral(".ttf"));
        }
    }

    // The program folder is passed as the first and the third location, with the module's folder
    // between them.
    FontRegistry registry() const
    {
        return FontRegistry(manager, {path(QStringLiteral("app")), path(QStringLiteral("module")),
                                      path(QStringLiteral("app"))});
    }

    // Takes off the random name of the temporary folder and sorts, so that comparisons do not
    // depend on the order of a scan. A test of the order itself has to look at the unsorted list.
    QStringList relative(const QStringList &paths) const
    {
        QStringList names;
        for (const QString &p : paths)
            names.append(QDir(root.path()).relativeFilePath(p));
        names.sort();
        return names;
    }

    static QStringList allFaceNames()
    {
        QStringList names;
        for (const DeckTypography::FontFace &face : DeckTypography::fontFaces)
            names.append(QString::fromLatin1(face.name));
        return names;
    }
};

class FontRegistryTest : public testing::Test, protected FontTree {};

QStringList facePaths(const QString &folder, const QStringList &except = {})
{
    QStringList paths;
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces) {
        const QString name = QString::fromLatin1(face.name);
        if (!except.contains(name))
            paths.append(folder + QLatin1Char('/') + QString::fromLatin1(face.subdirectory) + QLatin1Char('/') + name +
                         QStringLiteral(".ttf"));
    }
    return paths;
}

struct OnePassCase {
    const char *name;
    std::function<void(FontTree &)> setUp;
    bool result;
    qint64 attempts;
    QStringList registeredForProcess; // relative to the test's root
    QStringList registeredForUser;
};

// These two strings must stay above the table: its rows call facePaths() with them while it is
// being initialised, and globals of one source file are initialised in the order of their
// definition.
const QString caveatBold = QStringLiteral("Caveat-Bold");
const QString bundle = QString::fromLatin1(FontTree::moduleBundle);

const OnePassCase onePassCases[] = {
    {"the ten faces are installed already: nothing is registered",
     [](FontTree &t) {
         // With all names available no pass is needed, so the result is true with 0 attempts.
         const QStringList names = FontTree::allFaceNames();
         t.manager->available = QSet<QString>(names.begin(), names.end());
     },
     true, 0, {}, {}},
    {"every file in the module bundle",
     [](FontTree &t) { t.addFaces(bundle); },
     true, 1, facePaths(bundle), {}},
    {"a face registered already in the process is not registered for the user",
     [](FontTree &t) {
         t.addFaces(bundle);
         // Both settings are needed: the answer by itself does not make the face available, and
         // the result is true only when all ten are.
         t.manager->available.insert(caveatBold);
         t.manager->answers[t.path(bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.ttf"))] =
             FontRegistration::alreadyRegistered;
     },
     true, 1, facePaths(bundle), {}},
    {"a file the process scope refuses is registered once more for the user",
     [](FontTree &t) {
         t.addFaces(bundle);
         // The fake keeps its answers by path and not by scope, so the second try for the user is
         // refused as well and the result is false.
         t.manager->answers[t.path(bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.ttf"))] =
             FontRegistration::failed;
     },
     false, 1, facePaths(bundle), {bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.ttf")}},
    {"a file that declares another PostScript name counts as missing",
     [](FontTree &t) {
         t.addFaces(bundle);
         // All ten files are handed over and accepted, but Caveat-Bold itself never becomes
         // available, so the pass fails.
         t.manager->declares[t.path(bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.ttf"))] =
             QStringLiteral("Caveat-Heavy");
     },
     false, 1, facePaths(bundle), {}},
    {"a face missing in the module bundle is looked up by name in the program folder",
     [](FontTree &t) {
         t.addFaces(bundle, {caveatBold});
         t.touch(QStringLiteral("app/Fonts/Caveat/Caveat-Bold.ttf"));
     },
     true, 1, facePaths(bundle, {caveatBold}) << QStringLiteral("app/Fonts/Caveat/Caveat-Bold.ttf"), {}},
    {"a file found by name wins over a scanned file of the same base name",
     [](FontTree &t) {
         t.addFaces(bundle, {caveatBold});
         // The missing Caveat-Bold is what brings on the scan. The scan meets this file, but its
         // base name was already found in the bundle, so it is not among the registered paths.
         t.touch(QStringLiteral("app/Fonts/Other/SpaceGrotesk-Regular.ttf"));
     },
     false, 1, facePaths(bundle, {caveatBold}), {}},
    {"nine faces by name and a file of another base name: that file is registered too",
     [](FontTree &t) {
         t.addFaces(bundle, {caveatBold});
         // No face is called Unrelated, so the file is registered without filling the gap, and the
         // result stays false.
         t.touch(bundle + QStringLiteral("/Fonts/Extra/Unrelated.ttf"));
     },
     false, 1, facePaths(bundle, {caveatBold}) << bundle + QStringLiteral("/Fonts/Extra/Unrelated.ttf"), {}},
    {"the scan takes an extension in capitals",
     [](FontTree &t) {
         t.addFaces(bundle, {caveatBold});
         // The lookup by name uses a lower-case extension, so on a case-sensitive file system it
         // is the scan that finds this file.
         t.touch(bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.TTF"));
     },
     true, 1, facePaths(bundle, {caveatBold}) << bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.TTF"), {}},
    {"the scan skips hidden files and folders",
     [](FontTree &t) {
         t.addFaces(bundle, {caveatBold});
         t.touch(bundle + QStringLiteral("/Fonts/Caveat/.Caveat-Bold.ttf"));
         // This file has exactly the missing base name. If the scan entered the hidden folder, the
         // set would be complete and the result true.
         t.touch(bundle + QStringLiteral("/Fonts/.cache/Caveat-Bold.ttf"));
     },
     false, 1, facePaths(bundle, {caveatBold}), {}},
    {"of two scanned files with one base name, the module's wins",
     [](FontTree &t) {
         t.addFaces(bundle, {caveatBold});
         // Created before the module's copy, so the row also shows that the order of creation does
         // not decide.
         t.touch(QStringLiteral("app/Fonts/Extra/Caveat-Bold.ttf"));
         t.touch(bundle + QStringLiteral("/Fonts/Extra/Caveat-Bold.ttf"));
     },
     true, 1, facePaths(bundle, {caveatBold}) << bundle + QStringLiteral("/Fonts/Extra/Caveat-Bold.ttf"), {}},
    {"no bundle anywhere: the program folder serves",
     [](FontTree &t) { t.addFaces(QStringLiteral("app")); },
     true, 1, facePaths(QStringLiteral("app")), {}},
    {"a bundle in the program folder comes before the module's own",
     [](FontTree &t) {
         // Both bundles are complete, so the registered paths alone tell which one was chosen.
         t.addFaces(QStringLiteral("app/Keyloom_KeyloomUI.bundle"));
         t.addFaces(bundle);
     },
     true, 1, facePaths(QStringLiteral("app/Keyloom_KeyloomUI.bundle")), {}},
};

TEST(FontRegistry, OnePassCases)
{
    for (const OnePassCase &c : onePassCases) {
        SCOPED_TRACE(c.name);
        FontTree t;
        ASSERT_TRUE(t.root.isValid());
        c.setUp(t);
        FontRegistry registry = t.registry();
        EXPECT_EQ(registry.registerFonts(), c.result);
        EXPECT_EQ(registry.registrationAttempts(), c.attempts);
        // The row is const and relative() returns sorted names, so the expectation is sorted in a
        // copy.
        QStringList expectedProcess = c.registeredForProcess;
        expectedProcess.sort();
        QStringList expectedUser = c.registeredForUser;
        expectedUser.sort();
        EXPECT_EQ(t.relative(t.manager->pathsIn(FontScope::process)), expectedProcess);
        EXPECT_EQ(t.relative(t.manager->pathsIn(FontScope::persistentUser)), expectedUser);
    }
}

TEST_F(FontRegistryTest, WithoutAnyFontFileThreePassesAreMadeAndThenNoMore)
{
    FontRegistry fonts = registry();
    // The Fonts folder exists but holds nothing with a font extension, so each pass comes up
    // empty.
    touch(QStringLiteral("app/Fonts/readme.txt"));
    for (qint64 call = 1; call <= 5; ++call) {
        EXPECT_FALSE(fonts.registerFonts()) << "call " << call;
        // The five calls give counts of 1, 2, 3, 3 and 3.
        EXPECT_EQ(fonts.registrationAttempts(), std::min<qint64>(call, 3)) << "call " << call;
    }
    // Files that turn up after the third pass change nothing: the answer is settled.
    addFaces(QStringLiteral("app"));
    EXPECT_FALSE(fonts.registerFonts());
    // The manager was never asked to register a file, neither in the three empty passes nor after
    // the files turned up.
    EXPECT_TRUE(manager->calls.empty());
    // With no bundle in either place, the program folder itself stands in for it.
    EXPECT_EQ(fonts.moduleBundle(), path(QStringLiteral("app")));
}

TEST_F(FontRegistryTest, AFailedPassIsTriedAgainAndASuccessIsKept)
{
    addFaces(bundle, {caveatBold});
    FontRegistry fonts = registry();
    EXPECT_FALSE(fonts.registerFonts());
    // The registry already exists at this point, so the second pass has to look at the disk again
    // to find the file.
    touch(bundle + QStringLiteral("/Fonts/Caveat/Caveat-Bold.ttf"));
    EXPECT_TRUE(fonts.registerFonts());
    EXPECT_EQ(fonts.registrationAttempts(), 2);
    // Noted before the faces are taken away; an unchanged number afterwards shows that the kept
    // answer costs no further registration.
    const size_t calls = manager->calls.size();
    manager->available.clear(); // even when the faces go away, the answer stays
    EXPECT_TRUE(fonts.registerFonts());
    EXPECT_EQ(manager->calls.size(), calls);
    EXPECT_EQ(fonts.moduleBundle(), path(bundle));
}

TEST_F(FontRegistryTest, FontFileURLsWalkTheModuleFolderFirst)
{
    touch(bundle + QStringLiteral("/Fonts/A/One.ttf"));
    touch(bundle + QStringLiteral("/Fonts/A/notes.txt"));
    // The extension is matched in any case and the file may lie directly in Fonts. Three.ttf,
    // outside a Fonts folder, and notes.txt are left out.
    touch(QStringLiteral("app/Fonts/Two.Ttf"));
    touch(QStringLiteral("app/Other/Three.ttf"));
    const QStringList files = registry().fontFileURLs();
    EXPECT_EQ(relative(files), (QStringList{QStringLiteral("app/Fonts/Two.Ttf"), bundle + QStringLiteral("/Fonts/A/One.ttf")}));
    // relative() has sorted app before module, which says nothing about the walk. The order is
    // checked on the original list, and the size is asserted first because first() needs an
    // element.
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral("One.ttf")));
}

} // namespace
