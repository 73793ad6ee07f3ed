#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace keyloom {

class FontRegistry;

// The font builders of the deck look: Space Grotesk for the interface, Barlow Condensed for display text,
// Caveat by hand. Each asks for a face by PostScript name and falls back to the system font when the face
// is missing, so that every text renders whether or not the fonts registered.
//
// Sizes are points, and a point is one logical pixel: fonts are sized with QFont::setPixelSize, so a
// fractional size is rounded to the nearest whole pixel, halves away from zero (12.5 gives 13, 11.5
// gives 12), and never below 1. A size "relative to a text style" scales with nothing: the desktop has no
// dynamic type sizes.
class DeckTypography {
    Q_GADGET

public:
    enum class Family { ui, display, hand };
    Q_ENUM(Family)

    enum class TextStyle {
        LargeTitle,
        Title,
        Title2,
        Title3,
        Headline,
        Subheadline,
        Body,
        Callout,
        Footnote,
        Caption,
        Caption2,
    };
    Q_ENUM(TextStyle)

    enum class Weight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };
    Q_ENUM(Weight)

    struct FontFace {
        const char *name; // the face's PostScript name and its file's base name (extension "ttf")
        const char *subdirectory;
    };
    static constexpr FontFace fontFaces[] = {
        {"SpaceGrotesk-Regular", "Fonts/SpaceGrotesk"},
        {"SpaceGrotesk-Medium", "Fonts/SpaceGrotesk"},
        {"SpaceGrotesk-SemiBold", "Fonts/SpaceGrotesk"},
        {"SpaceGrotesk-Bold", "Fonts/SpaceGrotesk"},
        {"BarlowCondensed-Regular", "Fonts/BarlowCondensed"},
        {"BarlowCondensed-Medium", "Fonts/BarlowCondensed"},
        {"BarlowCondensed-SemiBold", "Fonts/BarlowCondensed"},
        {"BarlowCondensed-Bold", "Fonts/BarlowCondensed"},
        {"Caveat-Regular", "Fonts/Caveat"},
        {"Caveat-Bold", "Fonts/Caveat"},
    };

    // Shown nowhere; in the Linux wording.
    static constexpr const char *sampleText = "Tap a key \u2014 the computer opens it.";

    static QString rawValue(Family family);
    static std::optional<Family> familyFromRawValue(const QString &rawValue);
    static int numericWeight(Weight weight);
    static double baseSize(TextStyle style);
    static QString postScriptName(Family family, Weight weight);
    static int pixelSize(double points);

    // Registration of the module's faces (see FontRegistry); callers may ignore the result.
    static bool registerFonts();
    static bool isFontAvailable(const QString &postScriptName);
    static QStringList fontFileURLs();
    static QString moduleBundle();

    static QFont ui(TextStyle style, Weight weight);
    static QFont ui(double size, Weight weight, std::optional<TextStyle> relativeTo = std::nullopt);
    static QFont display(TextStyle style, Weight weight);
    static QFont display(double size, Weight weight, std::optional<TextStyle> relativeTo = std::nullopt);
    static QFont hand(TextStyle style, Weight weight);
    static QFont hand(double size, Weight weight, std::optional<TextStyle> relativeTo = std::nullopt);
    static QFont mono(TextStyle style, Weight weight);
    static QFont mono(double size, Weight weight);

    // The registry behind every builder: the module's compiled-in fonts and fontconfig, made on first
    // use. Tests put their own in place.
    static std::shared_ptr<FontRegistry> fontRegistry();
    static void useFontRegistry(std::shared_ptr<FontRegistry> registry);

private:
    static QFont styled(Family family, TextStyle style, Weight weight);
    static QFont sized(Family family, double size, Weight weight);
};

} // namespace keyloom
