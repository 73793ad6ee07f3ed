/*
 * Turns the header's RGB constants into QColor values of two kinds: fixed colours kept in statics,
 * and adaptive ones that hold only a function and compute their colour at each resolve. For the
 * adaptive accent, that function reads the contrast setting from DesktopAppearance and passes it
 * on with the appearance.
 */
#include "KeyloomUI/DeckBrandPalette.h"

#include "KeyloomUI/DesktopAppearance.h"

namespace keyloom {

namespace {
QColor opaque(const DeckBrandPalette::RGB &rgb)
{
    return rgb.color();
}
} // namespace

bool DeckBrandPalette::isDark(DrawingAppearance appearance)
{
    return appearance == DrawingAppearance::Dark || appearance == DrawingAppearance::HighContrastDark;
}

// The contrast choice rests on the flag alone: HighContrastDark with increasedContrast false still
// gives the plain accentRGB.
QColor DeckBrandPalette::resolveAdaptiveAccent(DrawingAppearance appearance, bool increasedContrast)
{
    if (isDark(appearance))
        return opaque(increasedContrast ? accentHighContrastRGB : accentRGB);
    return opaque(increasedContrast ? accentOnLightHighContrastRGB : accentOnLightRGB);
}

QColor DeckBrandPalette::resolveAdaptiveOnAccent(DrawingAppearance appearance)
{
    return isDark(appearance) ? opaque(inkRGB) : QColor(Qt::white);
}

const AdaptiveColor &DeckBrandPalette::adaptiveAccent()
{
    // The lambda captures nothing, so it converts to the plain function pointer that Provider is;
    // with a capture it would not compile. The setting is read inside it, so the static does not
    // freeze the value from first use.
    static const AdaptiveColor color([](DrawingAppearance appearance) {
        return resolveAdaptiveAccent(appearance, DesktopAppearance::shared()->increasedContrast());
    });
    return color;
}

const AdaptiveColor &DeckBrandPalette::adaptiveOnAccent()
{
    static const AdaptiveColor color(&resolveAdaptiveOnAccent);
    return color;
}

// Each colour is made once, on first use; function-local statics are safe against a concurrent first use.
#define KEYLOOM_PALETTE_COLOR(name, rgb)                                                                     \
    const QColor &DeckBrandPalette::name()                                                                 \
    {                                                                                                      \
        static const QColor color = opaque(rgb);                                                           \
        return color;                                                                                      \
    }

KEYLOOM_PALETTE_COLOR(accent, accentRGB)
KEYLOOM_PALETTE_COLOR(ink, inkRGB)
KEYLOOM_PALETTE_COLOR(accentOnLight, accentOnLightRGB)
KEYLOOM_PALETTE_COLOR(success, successRGB)
KEYLOOM_PALETTE_COLOR(successDeep, successDeepRGB)
KEYLOOM_PALETTE_COLOR(warning, warningRGB)
KEYLOOM_PALETTE_COLOR(warningDeep, warningDeepRGB)
KEYLOOM_PALETTE_COLOR(dangerDeep, dangerDeepRGB)
KEYLOOM_PALETTE_COLOR(danger, dangerRGB)
KEYLOOM_PALETTE_COLOR(neutral, neutralRGB)

#undef KEYLOOM_PALETTE_COLOR

QColor DeckBrandPalette::accent(double opacity)
{
    // A copy, because accent() returns a reference to the shared static. The opacity runs from 0
    // to 1, as setAlphaF expects.
    QColor color = accent();
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace keyloom
