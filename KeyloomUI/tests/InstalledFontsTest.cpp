/*
 * Installs the bundled faces into the user's font folder, then starts Qt and runs the normal
 * registration, which has nothing left to do. The order is the point of the test: environment,
 * installed files, application, registry.
 */
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/FontRegistry.h"
#include "KeyloomUI/FontconfigFontManager.h"
#include "support/FontNames.h"
#include "support/FreshFontEnvironment.h"
#include "support/GuiTestApplication.h"

#include <gtest/gtest.h>

using namespace keyloom;

namespace {

// The ten faces installed for the user before the program starts: the registration finds them, adds
// nothing, and Qt draws the installed faces.
TEST(InstalledFonts, AreUsedAsTheyAre)
{
    // Made before the installer, so that the first use of fontconfig already happens inside this
    // environment.
    uitest::FreshFontEnvironment environment;
    FontconfigFontManager installer(environment.userFontFolder());
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces) {
        // Gives paths such as ":/Keyloom_KeyloomUI.bundle/Caveat/Caveat-Bold.ttf".
        const QString path = QStringLiteral(":/Keyloom_KeyloomUI.bundle/%1/%2.ttf")
                                 .arg(QString::fromLatin1(face.subdirectory), QString::fromLatin1(face.name));
        ASSERT_EQ(installer.registerFont(path, FontScope::persistentUser), FontRegistration::registered) << face.name;
    }

    // Started only now, so Qt finds the installed files from the outset.
    uitest::ensureGuiApplication();
    // A second manager, separate from the installer.
    auto registry = std::make_shared<FontRegistry>(std::make_shared<FontconfigFontManager>(),
                                                   FontBundleLocations::forThisProcess());
    EXPECT_TRUE(registry->registerFonts());
    // The faces were found, so success comes without any attempt.
    EXPECT_EQ(registry->registrationAttempts(), 0);
    // Adding the bundled copy as well would show as a second face of the same name.
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces)
        EXPECT_EQ(uitest::fontconfigFaceCount(QString::fromLatin1(face.name)), 1) << face.name;

    DeckTypography::useFontRegistry(registry);
    EXPECT_EQ(uitest::drawnPostScriptName(DeckTypography::ui(13, DeckTypography::Weight::Medium)),
              QStringLiteral("SpaceGrotesk-Medium"));
    DeckTypography::useFontRegistry(nullptr);
}

} // namespace
