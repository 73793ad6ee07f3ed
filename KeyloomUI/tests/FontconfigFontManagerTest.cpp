/*
 * Checks how font files get registered with fontconfig, inside a fresh font environment that both
 * tests share. The first test follows the bundled faces from the registry through the manager to
 * fontconfig's face count, then on to the name of the face Qt really draws. The second calls a
 * manager directly and looks at the files left in its folder. The environment has to exist before
 * the Qt application and before the first fontconfig query, which is why the fixture makes both in
 * that order.
 */
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/FontRegistry.h"
#include "KeyloomUI/FontconfigFontManager.h"
#include "support/FontNames.h"
#include "support/FreshFontEnvironment.h"
#include "support/GuiTestApplication.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace keyloom;
using keyloom::uitest::drawnPostScriptName;
using keyloom::uitest::fontconfigFaceCount;
using Family = DeckTypography::Family;
using Weight = DeckTypography::Weight;

namespace {

// A Qt resource path, so the fonts are read out of the program itself and need not be installed on
// the machine.
const QString bundledFonts = QStringLiteral(":/Keyloom_KeyloomUI.bundle/Fonts");

// Made before this process first touches fontconfig.
uitest::FreshFontEnvironment &environment()
{
    // Built on the first call and kept until the process ends. Both tests therefore work in the
    // same environment and must use different paths inside it.
    static uitest::FreshFontEnvironment fresh;
    return fresh;
}

class FontconfigFontManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        environment();
        uitest::ensureGuiApplication();
    }
    // The registry is set for the whole process, so it is dropped even when an ASSERT ended the
    // test early.
    void TearDown() override { DeckTypography::useFontRegistry(nullptr); }
};

// A file that can't be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    // QFile creates no folders, so the parent is made first. The result is true only when the
    // whole array was accepted.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The font's bytes with one PostScript name swapped for another of the same length, in both encodings
// of the name table.
QByteArray renamed(QByteArray font, const QString &from, const QString &to)
{
    // High byte first: "S", U+0053, becomes the bytes 00 53.
    auto utf16be = [](const QString &text) {
        QByteArray bytes;
        for (QChar c : text)
            bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        return bytes;
    };
    // Offsets and string lengths inside the font are not rewritten, so both names must have the
    // same length. "SpaceGrotesk-Bold" and "SpaceGrotesk-Bolx" both take 17 characters, which is
    // 34 bytes here and 17 in the Latin-1 pass below.
    font.replace(utf16be(from), utf16be(to));
    font.replace(from.toLatin1(), to.toLatin1());
    return font;
}

TEST_F(FontconfigFontManagerTest, TheTenFacesRegisterOnceAndQtDrawsEachOfThem)
{
    // A face already known to fontconfig would make the later count of 1 meaningless, so the test
    // stops here if one is found.
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces)
        ASSERT_EQ(fontconfigFaceCount(QString::fromLatin1(face.name)), 0) << face.name << " is installed here";

    auto manager = std::make_shared<FontconfigFontManager>(environment().userFontFolder());
    auto registry = std::make_shared<FontRegistry>(manager, FontBundleLocations::forThisProcess());
    EXPECT_EQ(registry->moduleBundle(), QStringLiteral(":/Keyloom_KeyloomUI.bundle"));
    EXPECT_EQ(registry->fontFileURLs().size(), 10);
    EXPECT_TRUE(registry->registerFonts());
    // One attempt covers the whole set of ten, not one for each file.
    EXPECT_EQ(registry->registrationAttempts(), 1);
    for (const DeckTypography::FontFace &face : DeckTypography::fontFaces)
        EXPECT_EQ(fontconfigFaceCount(QString::fromLatin1(face.name)), 1) << face.name;

    // A file whose face is known already adds nothing.
    EXPECT_EQ(manager->registerFont(bundledFonts + QStringLiteral("/Caveat/Caveat-Bold.ttf"), FontScope::process),
              FontRegistration::alreadyRegistered);
    EXPECT_EQ(fontconfigFaceCount(QStringLiteral("Caveat-Bold")), 1);
    // A second call succeeds without another attempt, so the count stays at 1.
    EXPECT_TRUE(registry->registerFonts());
    EXPECT_EQ(registry->registrationAttempts(), 1);
    // The manager was given this folder, yet registering for the process alone must not even
    // create it.
    EXPECT_FALSE(QFileInfo::exists(environment().userFontFolder()));

    // The lookup goes by PostScript name and minds the case: the lower-case spelling further down
    // finds nothing. The ASSERT keeps the dereference from running on an empty result.
    const auto semiBold = manager->faceNamed(QStringLiteral("SpaceGrotesk-SemiBold"));
    ASSERT_TRUE(semiBold);
    EXPECT_EQ(*semiBold, (FontFaceDescription{QStringLiteral("Space Grotesk"), QStringLiteral("SemiBold"), 600, false}));
    EXPECT_FALSE(manager->faceNamed(QStringLiteral("spacegrotesk-semibold")));

    // What Qt draws each builder's font with is the face of the builder's name.
    DeckTypography::useFontRegistry(registry);
    // The builders are overloaded for a size and for a text style; this pointer type picks the
    // overload that takes a size.
    const std::pair<Family, QFont (*)(double, Weight, std::optional<DeckTypography::TextStyle>)> builders[] = {
        {Family::ui, &DeckTypography::ui}, {Family::display, &DeckTypography::display}, {Family::hand, &DeckTypography::hand}};
    for (const auto &[family, build] : builders) {
        // Three builders by six weights make 18 combinations for ten faces, so some weights share
        // a face and the expected name is asked of postScriptName.
        for (Weight weight : {Weight::Light, Weight::Regular, Weight::Medium, Weight::Semibold, Weight::Bold, Weight::Black})
            EXPECT_EQ(drawnPostScriptName(build(15, weight, std::nullopt)), DeckTypography::postScriptName(family, weight));
    }
    // The overload that takes a text style has to reach the same face as the one that takes a
    // size.
    EXPECT_EQ(drawnPostScriptName(DeckTypography::display(DeckTypography::TextStyle::Headline, Weight::Bold)),
              QStringLiteral("BarlowCondensed-Bold"));
}

TEST_F(FontconfigFontManagerTest, ThePersistentScopeInstallsOnlyTheNamedFaces)
{
    const QString folder = environment().path(QStringLiteral("persistent"));
    // Kept apart from the user font folder, whose absence the other test checks.
    FontconfigFontManager manager(folder);
    const QString bold = bundledFonts + QStringLiteral("/SpaceGrotesk/SpaceGrotesk-Bold.ttf");
    EXPECT_EQ(manager.registerFont(bold, FontScope::persistentUser), FontRegistration::registered);
    // The installed file is a byte-for-byte copy under its own file name.
    EXPECT_EQ(readAll(folder + QStringLiteral("/SpaceGrotesk-Bold.ttf")), readAll(bold));
    EXPECT_EQ(manager.registerFont(bold, FontScope::persistentUser), FontRegistration::alreadyRegistered);

    // Named like one of the ten, but declaring another face.
    const QByteArray odd = renamed(readAll(bold), QStringLiteral("SpaceGrotesk-Bold"), QStringLiteral("SpaceGrotesk-Bolx"));
    // Makes sure the swap took effect and the bytes still parse as a font, so the refusal below is
    // due to the name the font declares.
    ASSERT_EQ(FontconfigFontManager::postScriptNames(odd), QStringList{QStringLiteral("SpaceGrotesk-Bolx")});
    const QString oddPath = environment().path(QStringLiteral("odd/SpaceGrotesk-Bold.ttf"));
    ASSERT_TRUE(writeAll(oddPath, odd));
    EXPECT_EQ(manager.registerFont(oddPath, FontScope::persistentUser), FontRegistration::failed);

    // Not a font at all, or no file.
    const QString text = environment().path(QStringLiteral("odd/Caveat-Regular.ttf"));
    ASSERT_TRUE(writeAll(text, "not a font"));
    // Both scopes must refuse unreadable input with a result, whether the file is there or not.
    for (FontScope scope : {FontScope::process, FontScope::persistentUser}) {
        EXPECT_EQ(manager.registerFont(text, scope), FontRegistration::failed);
        EXPECT_EQ(manager.registerFont(environment().path(QStringLiteral("odd/none.ttf")), scope),
                  FontRegistration::failed);
    }
    // The refused files must leave nothing behind, so the one good install is still alone in the
    // folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("SpaceGrotesk-Bold.ttf")});
}

} // namespace
