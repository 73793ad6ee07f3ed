/*
 * Builds the QFont for a family, size and weight. A text style is first turned into its base size;
 * family and weight then become a PostScript face name, which is looked up in the font registry,
 * and the system's general font stands in when that name is unavailable. The monospaced builders
 * skip the registry and start from the system's fixed font. The registry sits in one process-wide
 * slot behind a mutex and is made on first use unless one was put there before.
 */
#include "KeyloomUI/DeckTypography.h"

#include "KeyloomUI/FontRegistry.h"
#include "KeyloomUI/FontconfigFontManager.h"

#include <QFontDatabase>

#include <cmath>
#include <mutex>

namespace keyloom {

namespace {
// Guards the slot, not the registry in it: calls on the registry run after the lock is released.
std::mutex registryLock;
std::shared_ptr<FontRegistry> &registrySlot()
{
    static std::shared_ptr<FontRegistry> registry;
    return registry;
}

// For the system fonts, which take the requested weight as it is: Heavy stays 800 here, while a
// named face stops at Bold.
QFont withWeightAndSize(QFont font, DeckTypography::Weight weight, double points)
{
    font.setWeight(QFont::Weight(DeckTypography::numericWeight(weight)));
    font.setPixelSize(DeckTypography::pixelSize(points));
    return font;
}

// The face of that name at a fixed size; the named font itself when the face cannot be looked up after
// all, which the toolkit resolves or replaces with its own fallback.
QFont namedFace(FontRegistry &registry, const QString &name, double points)
{
    QFont font;
    // Weight and italic come from the face that was found, not from the caller's request, so they
    // agree with its style name.
    if (const auto face = registry.faceNamed(name)) {
        font.setFamilies({face->family});
        font.setStyleName(face->styleName);
        font.setWeight(QFont::Weight(face->weight));
        font.setItalic(face->italic);
    } else {
        font.setFamilies({name});
    }
    font.setPixelSize(DeckTypography::pixelSize(points));
    return font;
}
} // namespace

QString DeckTypography::rawValue(Family family)
{
    switch (family) {
    case Family::ui:
        return QStringLiteral("SpaceGrotesk");
    case Family::display:
        return QStringLiteral("BarlowCondensed");
    case Family::hand:
        return QStringLiteral("Caveat");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<DeckTypography::Family> DeckTypography::familyFromRawValue(const QString &rawValue)
{
    // Compares with rawValue so that both directions use the same spelling. A new family must be
    // added to this list as well as to the switch above, or its name will not be found.
    for (Family family : {Family::ui, Family::display, Family::hand}) {
        if (rawValue == DeckTypography::rawValue(family))
            return family;
    }
    return std::nullopt;
}

int DeckTypography::numericWeight(Weight weight)
{
    switch (weight) {
    case Weight::UltraLight:
        return 100;
    case Weight::Thin:
        return 200;
    case Weight::Light:
        return 300;
    case Weight::Regular:
        return 400;
    case Weight::Medium:
        return 500;
    case Weight::Semibold:
        return 600;
    case Weight::Bold:
        return 700;
    case Weight::Heavy:
        return 800;
    case Weight::Black:
        return 900;
    }
    return 400;
}

double DeckTypography::baseSize(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle:
        return 34;
    case TextStyle::Title:
        return 28;
    case TextStyle::Title2:
        return 22;
    case TextStyle::Title3:
        return 20;
    case TextStyle::Headline:
        return 17;
    case TextStyle::Subheadline:
        return 15;
    case TextStyle::Body:
        return 17;
    case TextStyle::Callout:
        return 16;
    case TextStyle::Footnote:
        return 13;
    case TextStyle::Caption:
        return 12;
    case TextStyle::Caption2:
        return 11;
    }
    return 17;
}

// Maps nine weights onto the faces that are listed in the header. For ui and display, Regular and
// lighter give Regular, and Bold and heavier give Bold; hand has two faces, so Medium (500) gives
// Regular and Semibold (600) gives Bold. For example, display with Heavy gives
// "BarlowCondensed-Bold".
QString DeckTypography::postScriptName(Family family, Weight weight)
{
    const int n = numericWeight(weight);
    QString face;
    if (family == Family::hand)
        face = n >= 600 ? QStringLiteral("Bold") : QStringLiteral("Regular");
    else if (n <= 450)
        face = QStringLiteral("Regular");
    else if (n <= 550)
        face = QStringLiteral("Medium");
    else if (n <= 650)
        face = QStringLiteral("SemiBold");
    else
        face = QStringLiteral("Bold");
    return rawValue(family) + QLatin1Char('-') + face;
}

int DeckTypography::pixelSize(double points)
{
    // Written as a negation so that NaN also ends up here, along with zero and negative sizes.
    if (!(points >= 1.0))
        return 1;
    // The cap comes before the rounding, so a huge or infinite size becomes 4096 instead of
    // overflowing the int.
    return int(std::lround(std::min(points, 4096.0)));
}

std::shared_ptr<FontRegistry> DeckTypography::fontRegistry()
{
    // Held across the check and the creation, so that two threads asking first cannot make two
    // registries. The caller gets its own shared pointer, which keeps the registry alive if the
    // slot is replaced meanwhile.
    std::lock_guard lock(registryLock);
    std::shared_ptr<FontRegistry> &registry = registrySlot();
    if (!registry)
        registry = std::make_shared<FontRegistry>(std::make_shared<FontconfigFontManager>(),
                                                  FontBundleLocations::forThisProcess());
    return registry;
}

// A null pointer empties the slot, and the next fontRegistry() call makes the default one again.
// Fonts already built are not changed.
void DeckTypography::useFontRegistry(std::shared_ptr<FontRegistry> registry)
{
    std::lock_guard lock(registryLock);
    registrySlot() = std::move(registry);
}

bool DeckTypography::registerFonts()
{
    return fontRegistry()->registerFonts();
}

bool DeckTypography::isFontAvailable(const QString &postScriptName)
{
    return fontRegistry()->isFontAvailable(postScriptName);
}

QStringList DeckTypography::fontFileURLs()
{
    return fontRegistry()->fontFileURLs();
}

QString DeckTypography::moduleBundle()
{
    return fontRegistry()->moduleBundle();
}

QFont DeckTypography::styled(Family family, TextStyle style, Weight weight)
{
    // Without dynamic type sizes a text style is just its base size.
    return sized(family, baseSize(style), weight);
}

QFont DeckTypography::sized(Family family, double size, Weight weight)
{
    // Fetched once, so that registration, check and lookup all use the same registry even if
    // another is put in place midway.
    const std::shared_ptr<FontRegistry> registry = fontRegistry();
    // The result is ignored because the availability check below decides between the named face
    // and the system font.
    registry->registerFonts();
    const QString name = postScriptName(family, weight);
    if (registry->isFontAvailable(name))
        return namedFace(*registry, name, size);
    return withWeightAndSize(QFontDatabase::systemFont(QFontDatabase::GeneralFont), weight, size);
}

QFont DeckTypography::ui(TextStyle style, Weight weight) { return styled(Family::ui, style, weight); }
QFont DeckTypography::display(TextStyle style, Weight weight) { return styled(Family::display, style, weight); }
QFont DeckTypography::hand(TextStyle style, Weight weight) { return styled(Family::hand, style, weight); }

// The text style is accepted but unused: a size of 14 gives the same font with or without it.
QFont DeckTypography::ui(double size, Weight weight, std::optional<TextStyle>)
{
    return sized(Family::ui, size, weight);
}

QFont DeckTypography::display(double size, Weight weight, std::optional<TextStyle>)
{
    return sized(Family::display, size, weight);
}

QFont DeckTypography::hand(double size, Weight weight, std::optional<TextStyle>)
{
    return sized(Family::hand, size, weight);
}

QFont DeckTypography::mono(TextStyle style, Weight weight)
{
    return mono(baseSize(style), weight);
}

QFont DeckTypography::mono(double size, Weight weight)
{
    return withWeightAndSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), weight, size);
}

} // namespace keyloom
