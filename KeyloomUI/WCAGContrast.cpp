/*
 * Measures the contrast of two colours by undoing the sRGB curve, weighting the components into a
 * luminance and comparing the results.
 */
#include "KeyloomUI/WCAGContrast.h"

#include <algorithm>
#include <cmath>

namespace keyloom::WCAGContrast {

namespace {
double linear(double component)
{
    if (component <= 0.03928)
        return component / 12.92;
    return std::pow((component + 0.055) / 1.055, 2.4);
}
} // namespace

double relativeLuminance(double red, double green, double blue)
{
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double relativeLuminance(const DeckBrandPalette::RGB &color)
{
    return relativeLuminance(color.red, color.green, color.blue);
}

double contrastRatio(const DeckBrandPalette::RGB &first, const DeckBrandPalette::RGB &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21; the 0.05 also keeps black from causing a
    // division by zero.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace keyloom::WCAGContrast
