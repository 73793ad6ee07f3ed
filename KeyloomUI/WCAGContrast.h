#pragma once

#include "KeyloomUI/DeckBrandPalette.h"

namespace keyloom {

// WCAG 2.x relative luminance and contrast ratio of sRGB colours.
namespace WCAGContrast {

double relativeLuminance(double red, double green, double blue);
double relativeLuminance(const DeckBrandPalette::RGB &color);
// Between 1 and 21, whatever the order of the two colours.
double contrastRatio(const DeckBrandPalette::RGB &first, const DeckBrandPalette::RGB &second);

} // namespace WCAGContrast
} // namespace keyloom
