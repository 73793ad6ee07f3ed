#pragma once

#include <QColor>

namespace keyloom {

// The look an adaptive colour is drawn in: the window's colour scheme and whether the desktop asks for
// high contrast. `Unknown` is an appearance that is neither, and counts as light.
enum class DrawingAppearance { Unknown, Light, Dark, HighContrastLight, HighContrastDark };

// A colour whose components depend on where it is drawn; resolved anew every time.
class AdaptiveColor {
public:
    using Provider = QColor (*)(DrawingAppearance);
    explicit constexpr AdaptiveColor(Provider provider) : m_provider(provider) {}
    QColor resolve(DrawingAppearance appearance) const { return m_provider(appearance); }

private:
    Provider m_provider;
};

// The agent's brand colours.
class DeckBrandPalette {
public:
    struct RGB {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const RGB &) const = default;
        QColor color() const { return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f); }
    };

    static constexpr RGB accentOnLightRGB{0.761, 0.086, 0.404};
    static constexpr RGB accentRGB{1.0, 0.302, 0.616};
    static constexpr RGB accentOnLightHighContrastRGB{0.431, 0.035, 0.22};
    static constexpr RGB accentHighContrastRGB{1.0, 0.612, 0.788};
    static constexpr RGB inkRGB{0.169, 0.0, 0.082};
    static constexpr RGB successRGB{0.2, 0.78, 0.35};
    static constexpr RGB successDeepRGB{0.1, 0.5, 0.22};
    static constexpr RGB warningRGB{1.0, 0.62, 0.04};
    static constexpr RGB warningDeepRGB{0.72, 0.28, 0.05};
    static constexpr RGB dangerDeepRGB{0.78, 0.12, 0.12};
    static constexpr RGB dangerRGB{1.0, 0.27, 0.23};
    static constexpr RGB neutralRGB{0.56, 0.56, 0.58};

    // The accent for the appearance, stronger when the desktop's increased-contrast setting is on
    // (read at each resolution).
    static const AdaptiveColor &adaptiveAccent();
    // Ink on the accent in a dark appearance, white otherwise.
    static const AdaptiveColor &adaptiveOnAccent();

    static const QColor &accent();
    static const QColor &ink();
    static const QColor &accentOnLight();
    static const QColor &success();
    static const QColor &successDeep();
    static const QColor &warning();
    static const QColor &warningDeep();
    static const QColor &dangerDeep();
    static const QColor &danger();
    static const QColor &neutral();

    static QColor accent(double opacity);

    // The two resolutions behind the adaptive colours, with the contrast setting passed in.
    static QColor resolveAdaptiveAccent(DrawingAppearance appearance, bool increasedContrast);
    static QColor resolveAdaptiveOnAccent(DrawingAppearance appearance);
    static bool isDark(DrawingAppearance appearance);
};

} // namespace keyloom
