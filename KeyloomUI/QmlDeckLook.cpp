/*
 * Resolves the adaptive brand colours against the shared DesktopAppearance on each read and relays
 * its change signal, so that QML bindings read them again.
 */
#include "KeyloomUI/QmlDeckLook.h"

#include "KeyloomUI/DesktopAppearance.h"

#include <QJSEngine>

namespace keyloom {

QmlDeckBrandPalette::QmlDeckBrandPalette(QObject *parent) : QObject(parent)
{
    connect(DesktopAppearance::shared(), &DesktopAppearance::changed, this, &QmlDeckBrandPalette::appearanceChanged);
}

QColor QmlDeckBrandPalette::adaptiveAccent() const
{
    return DeckBrandPalette::adaptiveAccent().resolve(DesktopAppearance::shared()->drawingAppearance());
}

QColor QmlDeckBrandPalette::adaptiveOnAccent() const
{
    return DeckBrandPalette::adaptiveOnAccent().resolve(DesktopAppearance::shared()->drawingAppearance());
}

DesktopAppearance *QmlDesktopAppearance::create(QQmlEngine *, QJSEngine *)
{
    DesktopAppearance *instance = DesktopAppearance::shared();
    // A QML engine takes ownership of what a singleton factory returns unless told otherwise, and
    // would delete the shared instance along with itself.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace keyloom
