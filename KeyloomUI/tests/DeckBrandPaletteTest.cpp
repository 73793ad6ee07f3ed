/*
 * Compares the brand colours with literal component values, checks which accent and text colour
 * each appearance and contrast setting selects, and pins the contrast ratios those pairs reach.
 * The tables run row by row through expectColor, which bridges the RGB doubles of the palette and
 * the rounded components of a QColor. Shared state is touched in one case only, where a
 * DesktopAppearance is installed for everyone to read and has to be taken out again before it goes
 * out of scope.
 */
#include "KeyloomUI/DeckBrandPalette.h"
#include "KeyloomUI/DesktopAppearance.h"
#include "KeyloomUI/WCAGContrast.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace keyloom;
using RGB = DeckBrandPalette::RGB;

namespace {

// QColor keeps 16 bits per component.
constexpr double componentTolerance = 1.0 / 65535;

// Allows one 16-bit step of difference, because storing a component rounds it: 0.761 * 65535 is
// about 49872.1 and is kept as 49872.
void expectColor(const QColor &color, const RGB &expected, double alpha = 1.0)
{
    EXPECT_NEAR(color.redF(), expected.red, componentTolerance);
    EXPECT_NEAR(color.greenF(), expected.green, componentTolerance);
    EXPECT_NEAR(color.blueF(), expected.blue, componentTolerance);
    EXPECT_NEAR(color.alphaF(), alpha, componentTolerance);
    // The component getters convert from other colour models on the fly, so a colour stored as HSV
    // could pass the four checks above; this one pins the storage.
    EXPECT_EQ(color.spec(), QColor::Rgb);
}

TEST(DeckBrandPalette, EveryColourHasItsComponents)
{
    struct Row {
        const char *name;
        RGB constant;
        const QColor *color; // null for the two that only the adaptive accent uses
        RGB expected;
    };
    // The expected numbers are written out here rather than taken from the palette, so a changed
    // constant fails until its row is changed too.
    const Row rows[] = {
        {"accentOnLight", DeckBrandPalette::accentOnLightRGB, &DeckBrandPalette::accentOnLight(), {0.761, 0.086, 0.404}},
        {"accent", DeckBrandPalette::accentRGB, &DeckBrandPalette::accent(), {1.0, 0.302, 0.616}},
        {"accentOnLightHighContrast", DeckBrandPalette::accentOnLightHighContrastRGB, nullptr, {0.431, 0.035, 0.22}},
        {"accentHighContrast", DeckBrandPalette::accentHighContrastRGB, nullptr, {1.0, 0.612, 0.788}},
        {"ink", DeckBrandPalette::inkRGB, &DeckBrandPalette::ink(), {0.169, 0.0, 0.082}},
        {"success", DeckBrandPalette::successRGB, &DeckBrandPalette::success(), {0.2, 0.78, 0.35}},
        {"successDeep", DeckBrandPalette::successDeepRGB, &DeckBrandPalette::successDeep(), {0.1, 0.5, 0.22}},
        {"warning", DeckBrandPalette::warningRGB, &DeckBrandPalette::warning(), {1.0, 0.62, 0.04}},
        {"warningDeep", DeckBrandPalette::warningDeepRGB, &DeckBrandPalette::warningDeep(), {0.72, 0.28, 0.05}},
        {"dangerDeep", DeckBrandPalette::dangerDeepRGB, &DeckBrandPalette::dangerDeep(), {0.78, 0.12, 0.12}},
        {"danger", DeckBrandPalette::dangerRGB, &DeckBrandPalette::danger(), {1.0, 0.27, 0.23}},
        {"neutral", DeckBrandPalette::neutralRGB, &DeckBrandPalette::neutral(), {0.56, 0.56, 0.58}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compared exactly, since neither side has been through QColor and its rounding.
        EXPECT_EQ(row.constant, row.expected);
        expectColor(row.constant.color(), row.expected);
        if (row.color)
            expectColor(*row.color, row.expected);
    }
}

TEST(DeckBrandPalette, ValuesThatDifferOnlyInBlueAreNotEqual)
{
    // The inner parentheses keep the commas between the braces from splitting the macro's
    // arguments.
    EXPECT_NE((RGB{0.2, 0.4, 0.6}), (RGB{0.2, 0.4, 0.61}));
    EXPECT_EQ((RGB{0.2, 0.4, 0.6}), (RGB{0.2, 0.4, 0.6}));
}

TEST(DeckBrandPalette, AccentWithOpacityKeepsItsComponents)
{
    expectColor(DeckBrandPalette::accent(0.85), DeckBrandPalette::accentRGB, 0.85);
    // Full transparency must not wipe the components: a plain transparent black would match on
    // alpha but fail on red, 0 against 1.0.
    expectColor(DeckBrandPalette::accent(0), DeckBrandPalette::accentRGB, 0);
}

TEST(DeckBrandPalette, AdaptiveColoursFollowAppearanceAndContrast)
{
    using A = DrawingAppearance;
    const RGB white{1, 1, 1};
    const std::tuple<A, bool, RGB, RGB> rows[] = {
        // appearance, increased contrast, accent, on-accent
        {A::Light, false, DeckBrandPalette::accentOnLightRGB, white},
        {A::Light, true, DeckBrandPalette::accentOnLightHighContrastRGB, white},
        {A::Dark, false, DeckBrandPalette::accentRGB, DeckBrandPalette::inkRGB},
        {A::Dark, true, DeckBrandPalette::accentHighContrastRGB, DeckBrandPalette::inkRGB},
        // A high-contrast look alone does not strengthen the accent: the setting does.
        {A::HighContrastDark, false, DeckBrandPalette::accentRGB, DeckBrandPalette::inkRGB},
        {A::HighContrastDark, true, DeckBrandPalette::accentHighContrastRGB, DeckBrandPalette::inkRGB},
        {A::HighContrastLight, false, DeckBrandPalette::accentOnLightRGB, white},
        {A::HighContrastLight, true, DeckBrandPalette::accentOnLightHighContrastRGB, white},
        // An appearance that is none of these counts as light.
        {A::Unknown, false, DeckBrandPalette::accentOnLightRGB, white},
        {A::Unknown, true, DeckBrandPalette::accentOnLightHighContrastRGB, white},
    };
    for (const auto &[appearance, contrast, accent, onAccent] : rows) {
        SCOPED_TRACE(testing::Message() << "appearance " << int(appearance) << ", increased contrast " << contrast);
        expectColor(DeckBrandPalette::resolveAdaptiveAccent(appearance, contrast), accent);
        // The text colour depends on the appearance alone, so the two rows of one appearance must
        // agree in the last column.
        expectColor(DeckBrandPalette::resolveAdaptiveOnAccent(appearance), onAccent);
    }
}

TEST(DeckBrandPalette, AdaptiveAccentReadsTheContrastSettingAtEachResolution)
{
    DesktopAppearance appearance;
    DesktopAppearance::setShared(&appearance);
    // Fetched once, before the setting changes, so that the different answers below show that
    // resolve() reads the contrast anew each time.
    const AdaptiveColor &accent = DeckBrandPalette::adaptiveAccent();
    expectColor(accent.resolve(DrawingAppearance::Dark), DeckBrandPalette::accentRGB);
    // The values are the colour scheme, increased contrast and reduced motion. Although the scheme
    // prefers dark, resolving for Light below still gives a light accent: the appearance comes
    // from the argument, only the contrast from the shared object.
    appearance.setValues({DesktopAppearance::ColorScheme::PreferDark, true, false});
    expectColor(accent.resolve(DrawingAppearance::Dark), DeckBrandPalette::accentHighContrastRGB);
    expectColor(accent.resolve(DrawingAppearance::Light), DeckBrandPalette::accentOnLightHighContrastRGB);
    // The shared pointer refers to a local object and must not outlive it. The EXPECT macros do
    // not leave the function, so this runs after a failed check as well.
    DesktopAppearance::setShared(nullptr);
}

TEST(WCAGContrast, RatiosOfTheExtremes)
{
    const RGB black{0, 0, 0};
    const RGB white{1, 1, 1};
    // The ratio is (lighter + 0.05) / (darker + 0.05), here 1.05 / 0.05 = 21. The lighter colour
    // goes on top whichever argument it is, hence the swapped call.
    EXPECT_DOUBLE_EQ(WCAGContrast::contrastRatio(black, white), 21.0);
    EXPECT_DOUBLE_EQ(WCAGContrast::contrastRatio(white, black), 21.0);
    EXPECT_DOUBLE_EQ(WCAGContrast::contrastRatio(DeckBrandPalette::accentRGB, DeckBrandPalette::accentRGB), 1.0);
    EXPECT_DOUBLE_EQ(WCAGContrast::relativeLuminance(white), 1.0);
    EXPECT_DOUBLE_EQ(WCAGContrast::relativeLuminance(black), 0.0);
}

TEST(WCAGContrast, TheThresholdComponentTakesTheLinearBranch)
{
    // At exactly 0.03928 the linear branch gives about 0.0030402 and the power curve about
    // 0.0030395, close enough that only a tight comparison tells which one was taken.
    EXPECT_DOUBLE_EQ(WCAGContrast::relativeLuminance(0.03928, 0, 0), 0.2126 * 0.03928 / 12.92);
    EXPECT_DOUBLE_EQ(WCAGContrast::relativeLuminance(0, 0.03928, 0), 0.7152 * 0.03928 / 12.92);
    // The three weights add up to 1, so the luminance of a grey is its linearised component: ((0.5
    // + 0.055) / 1.055) to the power 2.4.
    EXPECT_NEAR(WCAGContrast::relativeLuminance(0.5, 0.5, 0.5), 0.21404114, 1e-8);
}

// The text colour on the accent, against the accent, in each appearance: readable at AA, and at AAA
// once the desktop asks for more contrast.
TEST(WCAGContrast, OnAccentTextOverTheAdaptiveAccent)
{
    const RGB white{1, 1, 1};
    // For normal text AA asks for 4.5 and AAA for 7, which the first two and the last two rows
    // clear. The ratios themselves are pinned, so a changed colour fails here even if it still
    // clears its level.
    const std::tuple<const char *, RGB, RGB, double> rows[] = {
        {"light", DeckBrandPalette::accentOnLightRGB, white, 5.8244563},
        {"dark", DeckBrandPalette::accentRGB, DeckBrandPalette::inkRGB, 6.1058394},
        {"light, increased contrast", DeckBrandPalette::accentOnLightHighContrastRGB, white, 11.9465405},
        {"dark, increased contrast", DeckBrandPalette::accentHighContrastRGB, DeckBrandPalette::inkRGB, 9.7444510},
    };
    for (const auto &[name, accent, text, ratio] : rows) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(WCAGContrast::contrastRatio(accent, text), ratio, 1e-6);
        EXPECT_NEAR(WCAGContrast::contrastRatio(text, accent), ratio, 1e-6);
    }
}

} // namespace
