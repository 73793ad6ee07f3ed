/*
 * Puts the typography, the brand colours and the desktop's appearance within reach of QML as three
 * singletons. The two QObject wrappers keep no data of their own: a call or a property read goes
 * on to DeckTypography or DeckBrandPalette and returns its result. The adaptive colours take a
 * longer path: a change in DesktopAppearance is passed on as appearanceChanged, and bindings then
 * call the getters again. The third type wraps nothing; it registers DesktopAppearance itself and
 * hands out the shared object through create.
 */
#pragma once

#include "KeyloomUI/DeckBrandPalette.h"
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/DesktopAppearance.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqml.h>

// Forward declarations are enough, since create takes both engines by pointer.
class QJSEngine;
class QQmlEngine;

namespace keyloom {

// DeckTypography for QML:
//     DeckTypography.ui(DeckTypography.TextStyle.Headline, DeckTypography.Weight.Regular)
// and the sized builders under their own names (`uiSize(13, DeckTypography.Weight.Medium)`), since QML
// cannot tell a size from a text style. The enums are reachable only through their names.
class QmlDeckTypography : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeckTypography)
    QML_SINGLETON
    QML_EXTENDED_NAMESPACE(keyloom::DeckTypography)

public:
    using TextStyle = DeckTypography::TextStyle;
    using Weight = DeckTypography::Weight;

    explicit QmlDeckTypography(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool registerFonts() const { return DeckTypography::registerFonts(); }
    // The enum types are written with their full namespace because moc records parameter types as
    // text, and the meta-object system looks them up by that text.
    Q_INVOKABLE QFont ui(keyloom::DeckTypography::TextStyle style, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::ui(style, weight);
    }
    // The double selects the sized overload of the C++ builder, where ui above selects the one for
    // a text style. The other pairs below work the same way.
    Q_INVOKABLE QFont uiSize(double size, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::ui(size, weight);
    }
    Q_INVOKABLE QFont display(keyloom::DeckTypography::TextStyle style, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::display(style, weight);
    }
    Q_INVOKABLE QFont displaySize(double size, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::display(size, weight);
    }
    Q_INVOKABLE QFont hand(keyloom::DeckTypography::TextStyle style, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::hand(style, weight);
    }
    Q_INVOKABLE QFont handSize(double size, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::hand(size, weight);
    }
    Q_INVOKABLE QFont mono(keyloom::DeckTypography::TextStyle style, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::mono(style, weight);
    }
    Q_INVOKABLE QFont monoSize(double size, keyloom::DeckTypography::Weight weight) const
    {
        return DeckTypography::mono(size, weight);
    }
};

// DeckBrandPalette for QML. The adaptive colours resolve in the desktop's appearance and follow it.
class QmlDeckBrandPalette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeckBrandPalette)
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor accentOnLight READ accentOnLight CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor successDeep READ successDeep CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor warningDeep READ warningDeep CONSTANT)
    Q_PROPERTY(QColor dangerDeep READ dangerDeep CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor neutral READ neutral CONSTANT)
    Q_PROPERTY(QColor adaptiveAccent READ adaptiveAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor adaptiveOnAccent READ adaptiveOnAccent NOTIFY appearanceChanged)

public:
    explicit QmlDeckBrandPalette(QObject *parent = nullptr);

    // These getters back CONSTANT properties, which QML reads without listening for changes. A
    // colour that varies with the desktop's appearance must not join them, or its bindings would
    // keep the first value.
    QColor accent() const { return DeckBrandPalette::accent(); }
    QColor ink() const { return DeckBrandPalette::ink(); }
    QColor accentOnLight() const { return DeckBrandPalette::accentOnLight(); }
    QColor success() const { return DeckBrandPalette::success(); }
    QColor successDeep() const { return DeckBrandPalette::successDeep(); }
    QColor warning() const { return DeckBrandPalette::warning(); }
    QColor warningDeep() const { return DeckBrandPalette::warningDeep(); }
    QColor dangerDeep() const { return DeckBrandPalette::dangerDeep(); }
    QColor danger() const { return DeckBrandPalette::danger(); }
    QColor neutral() const { return DeckBrandPalette::neutral(); }
    QColor adaptiveAccent() const;
    QColor adaptiveOnAccent() const;

    // The opacity is handed on as given; nothing here clamps it to the range 0 to 1.
    Q_INVOKABLE QColor accentWithOpacity(double opacity) const { return DeckBrandPalette::accent(opacity); }

Q_SIGNALS:
    // The one NOTIFY signal of both adaptive colours, so a single change of appearance refreshes
    // the two together.
    void appearanceChanged();
};

// DesktopAppearance for QML: the shared instance, never a new one.
struct QmlDesktopAppearance {
    // A gadget is enough, because QML_FOREIGN makes DesktopAppearance the registered type and this
    // struct only carries the registration and the factory.
    Q_GADGET
    QML_FOREIGN(keyloom::DesktopAppearance)
    QML_NAMED_ELEMENT(DesktopAppearance)
    QML_SINGLETON

public:
    // The QML engine finds this factory by its name and signature and calls it instead of a
    // constructor, so neither may change.
    static DesktopAppearance *create(QQmlEngine *, QJSEngine *);
};

} // namespace keyloom
