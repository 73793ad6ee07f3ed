/*
 * Checks how family, weight, text style and point size turn into a font face, and which QFont
 * comes out when the faces are present or missing. The first tests call plain mapping functions;
 * the fixture then puts a FontRegistry over an in-memory font manager behind the builders, so the
 * result does not hang on which brand fonts the machine has. A test calls useFonts() before it
 * builds a font, because the builders go to the registry set at that moment. The same registry
 * counts its passes, which shows which builders ask for registration.
 */
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/FontRegistry.h"
#include "support/FakeFontManager.h"
#include "support/GuiTestApplication.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace keyloom;
using keyloom::uitest::FakeFontManager;
using Family = DeckTypography::Family;
using Style = DeckTypography::TextStyle;
using Weight = DeckTypography::Weight;

namespace {

// Other tables pair with this one by index, so a change of order or length here needs the same
// change in the name columns and in the numeric weights.
constexpr Weight allWeights[] = {Weight::UltraLight, Weight::Thin,  Weight::Light, Weight::Regular, Weight::Medium,
                                 Weight::Semibold,   Weight::Bold,  Weight::Heavy, Weight::Black};

// The families do not have a face for every weight, so a request moves to one that exists. The
// first two have four faces: anything lighter than Regular becomes Regular, anything heavier than
// Bold becomes Bold. Caveat has two, so Medium goes down to Regular and Semibold goes up to Bold.
TEST(DeckTypography, PostScriptNameByFamilyAndWeight)
{
    // One column per weight, in the order of allWeights.
    const std::pair<Family, std::array<const char *, 9>> rows[] = {
        {Family::ui,
         {"SpaceGrotesk-Regular", "SpaceGrotesk-Regular", "SpaceGrotesk-Regular", "SpaceGrotesk-Regular",
          "SpaceGrotesk-Medium", "SpaceGrotesk-SemiBold", "SpaceGrotesk-Bold", "SpaceGrotesk-Bold",
          "SpaceGrotesk-Bold"}},
        {Family::display,
         {"BarlowCondensed-Regular", "BarlowCondensed-Regular", "BarlowCondensed-Regular", "BarlowCondensed-Regular",
          "BarlowCondensed-Medium", "BarlowCondensed-SemiBold", "BarlowCondensed-Bold", "BarlowCondensed-Bold",
          "BarlowCondensed-Bold"}},
        {Family::hand,
         {"Caveat-Regular", "Caveat-Regular", "Caveat-Regular", "Caveat-Regular", "Caveat-Regular", "Caveat-Bold",
          "Caveat-Bold", "Caveat-Bold", "Caveat-Bold"}},
    };
    for (const auto &[family, names] : rows) {
        for (size_t i = 0; i < std::size(allWeights); ++i) {
            EXPECT_EQ(DeckTypography::postScriptName(family, allWeights[i]), QString::fromLatin1(names[i]))
                << "family " << int(family) << ", weight " << DeckTypography::numericWeight(allWeights[i]);
        }
    }
}

TEST(DeckTypography, NumericWeightsAndBaseSizes)
{
    const int weights[] = {100, 200, 300, 400, 500, 600, 700, 800, 900};
    for (size_t i = 0; i < std::size(allWeights); ++i)
        EXPECT_EQ(DeckTypography::numericWeight(allWeights[i]), weights[i]) << "weight #" << i;
    // A value outside the enumerators gets the weight of Regular. The size table below does the
    // same with Style(42), which gets the 17 points of Body.
    EXPECT_EQ(DeckTypography::numericWeight(Weight(42)), 400);

    const std::pair<Style, double> sizes[] = {
        {Style::LargeTitle, 34}, {Style::Title, 28},       {Style::Title2, 22}, {Style::Title3, 20},
        {Style::Headline, 17},   {Style::Subheadline, 15}, {Style::Body, 17},   {Style::Callout, 16},
        {Style::Footnote, 13},   {Style::Caption, 12},     {Style::Caption2, 11}, {Style(42), 17},
    };
    for (const auto &[style, size] : sizes)
        EXPECT_EQ(DeckTypography::baseSize(style), size) << "style " << int(style);
}

TEST(DeckTypography, FamilyFromRawValueIsExact)
{
    EXPECT_EQ(DeckTypography::familyFromRawValue(QStringLiteral("SpaceGrotesk")), Family::ui);
    EXPECT_EQ(DeckTypography::familyFromRawValue(QStringLiteral("BarlowCondensed")), Family::display);
    EXPECT_EQ(DeckTypography::familyFromRawValue(QStringLiteral("Caveat")), Family::hand);
    // Neither another case nor an added space is forgiven, and a null string is no family. The
    // accepted spellings are the family names that the built fonts carry further down.
    EXPECT_EQ(DeckTypography::familyFromRawValue(QStringLiteral("caveat")), std::nullopt);
    EXPECT_EQ(DeckTypography::familyFromRawValue(QStringLiteral("Space Grotesk")), std::nullopt);
    EXPECT_EQ(DeckTypography::familyFromRawValue(QString()), std::nullopt);
}

TEST(DeckTypography, PointsRoundToWholePixels)
{
    // Halves go up, not to the even neighbour: 12.5 gives 13 and 11.5 gives 12. The result never
    // drops below 1, because QFont takes only pixel sizes above zero; so 0.4, a negative size and
    // NaN all end at 1.
    const std::pair<double, int> rows[] = {
        {17, 17}, {12.5, 13}, {11.5, 12}, {12.49, 12}, {18.368, 18}, {0.4, 1}, {-3, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto &[points, pixels] : rows)
        EXPECT_EQ(DeckTypography::pixelSize(points), pixels) << points << " points";
}

// The builders against a font manager in memory, with the faces there or not.
class DeckTypographyBuilders : public testing::Test {
protected:
    // QFont and QFontDatabase need a QGuiApplication to exist before they are used.
    void SetUp() override { uitest::ensureGuiApplication(); }
    // The registry is set for all callers of DeckTypography, so without this the next test would
    // build its fonts on this test's fake.
    void TearDown() override { DeckTypography::useFontRegistry(nullptr); }

    // Installs a registry whose manager either knows all the faces by PostScript name or knows
    // none. Call it before the first builder. The registry is returned so that a test can read how
    // many passes the builders caused.
    std::shared_ptr<FontRegistry> useFonts(bool available)
    {
        auto manager = std::make_shared<FakeFontManager>();
        if (available) {
            for (const DeckTypography::FontFace &face : DeckTypography::fontFaces)
                manager->available.insert(QString::fromLatin1(face.name));
        }
        auto registry = std::make_shared<FontRegistry>(manager, FontBundleLocations{});
        DeckTypography::useFontRegistry(registry);
        return registry;
    }
};

// The row holds a call rather than a finished font, so the font is built inside the loop, under
// the row's trace.
struct BuilderCase {
    const char *name;
    std::function<QFont()> build;
    QString family;  // empty: the system font
    QString styleName;
    int pixelSize;
    int weight;
};

TEST_F(DeckTypographyBuilders, FacesWhenAvailable)
{
    useFonts(true);
    // The expected weight is that of the face found, not the one asked for: Caveat in Medium comes
    // back as Regular with 400, and in Heavy as Bold with 700.
    const BuilderCase rows[] = {
        {"display headline bold", [] { return DeckTypography::display(Style::Headline, Weight::Bold); },
         QStringLiteral("BarlowCondensed"), QStringLiteral("Bold"), 17, 700},
        {"ui headline regular", [] { return DeckTypography::ui(Style::Headline, Weight::Regular); },
         QStringLiteral("SpaceGrotesk"), QStringLiteral("Regular"), 17, 400},
        {"ui 12.5 semibold", [] { return DeckTypography::ui(12.5, Weight::Semibold, Style::Body); },
         QStringLiteral("SpaceGrotesk"), QStringLiteral("SemiBold"), 13, 600},
        {"display 11.5 medium", [] { return DeckTypography::display(11.5, Weight::Medium); },
         QStringLiteral("BarlowCondensed"), QStringLiteral("Medium"), 12, 500},
        {"hand body medium", [] { return DeckTypography::hand(Style::Body, Weight::Medium); },
         QStringLiteral("Caveat"), QStringLiteral("Regular"), 17, 400},
        {"hand 20 heavy", [] { return DeckTypography::hand(20, Weight::Heavy); }, QStringLiteral("Caveat"),
         QStringLiteral("Bold"), 20, 700},
    };
    for (const BuilderCase &row : rows) {
        SCOPED_TRACE(row.name);
        const QFont font = row.build();
        // The whole list is compared, so a fallback family added behind the brand family would
        // fail.
        EXPECT_EQ(font.families(), QStringList{row.family});
        EXPECT_EQ(font.styleName(), row.styleName);
        EXPECT_EQ(font.pixelSize(), row.pixelSize);
        EXPECT_EQ(font.weight(), row.weight);
    }
}

TEST_F(DeckTypographyBuilders, SystemFontWhenMissing)
{
    // Kept to count the passes. The four rows below each ask for registration, but the registry
    // gives up after three passes without success, so the fourth request adds nothing.
    const std::shared_ptr<FontRegistry> registry = useFonts(false);
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system font has no brand face to follow, so here the requested weight stays: Heavy is
    // 800, where the Caveat face above made it 700.
    const BuilderCase rows[] = {
        {"ui caption2 semibold", [] { return DeckTypography::ui(Style::Caption2, Weight::Semibold); },
         system.family(), system.styleName(), 11, 600},
        {"ui 13 medium", [] { return DeckTypography::ui(13, Weight::Medium); }, system.family(), system.styleName(),
         13, 500},
        {"display 18.368 heavy", [] { return DeckTypography::display(18.368, Weight::Heavy, Style::Title); },
         system.family(), system.styleName(), 18, 800},
        {"hand title light", [] { return DeckTypography::hand(Style::Title, Weight::Light); }, system.family(),
         system.styleName(), 28, 300},
    };
    for (const BuilderCase &row : rows) {
        SCOPED_TRACE(row.name);
        const QFont font = row.build();
        EXPECT_EQ(font.family(), row.family);
        EXPECT_EQ(font.pixelSize(), row.pixelSize);
        EXPECT_EQ(font.weight(), row.weight);
    }
    // Every family builder asked for the registration; each of the first three made a pass.
    EXPECT_EQ(registry->registrationAttempts(), 3);

    // Mono starts from the system's fixed font but takes size and weight by the same rules, so 9.5
    // points round up to 10 pixels.
    const QFont mono = DeckTypography::mono(Style::Body, Weight::Semibold);
    EXPECT_EQ(mono.family(), fixed.family());
    EXPECT_EQ(mono.pixelSize(), 17);
    EXPECT_EQ(mono.weight(), 600);
    EXPECT_EQ(DeckTypography::mono(9.5, Weight::Regular).pixelSize(), 10);
}

TEST_F(DeckTypographyBuilders, MonoNeverRegisters)
{
    // The faces have to be missing here. With all of them available a request makes no pass
    // either, and a count of 0 would prove nothing.
    const std::shared_ptr<FontRegistry> registry = useFonts(false);
    DeckTypography::mono(Style::Body, Weight::Regular);
    DeckTypography::mono(13, Weight::Bold);
    EXPECT_EQ(registry->registrationAttempts(), 0);
    // The counter-check: a family builder on the same registry does move the counter.
    DeckTypography::ui(Style::Body, Weight::Regular);
    EXPECT_EQ(registry->registrationAttempts(), 1);
}

} // namespace
