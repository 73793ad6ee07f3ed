#pragma once

#include "protocol/DeckTile.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace keyloom {

// The look of a deck key when nothing better is known: a glyph (a symbol name, or one character) and a
// two-colour vertical gradient, top colour first.
class TileAppearance {
    Q_GADGET
    QML_VALUE_TYPE(tileAppearance)
    Q_PROPERTY(QString glyph READ glyph CONSTANT)
    Q_PROPERTY(QList<QColor> gradient READ gradient CONSTANT)

public:
    TileAppearance() = default;
    TileAppearance(QString glyph, QList<QColor> gradient) : m_glyph(std::move(glyph)), m_gradient(std::move(gradient)) {}

    const QString &glyph() const { return m_glyph; }
    const QList<QColor> &gradient() const { return m_gradient; }

    // By the tile's kind; application tiles of the well-known applications get their own look.
    static TileAppearance forTile(const DeckTile &tile);
    // The first grapheme cluster, so an accented letter or an emoji stays whole; empty for empty text.
    static QString firstLetter(const QString &text);
    // Keyed by application key (an app tile's iconName, or its label lower-cased); compared exactly.
    static const QHash<QString, TileAppearance> &builtInAppAppearances();

    bool operator==(const TileAppearance &) const = default;

private:
    QString m_glyph;
    QList<QColor> m_gradient;
};

// TileAppearance for QML, over the slot model's roles, where an empty string stands for a missing value.
class QmlTileAppearance : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TileAppearance)
    QML_SINGLETON

public:
    explicit QmlTileAppearance(QObject *parent = nullptr) : QObject(parent) {}

    // `kind` is the tile kind's raw value ("app", "action", "shortcut"); an unknown kind counts as "app".
    Q_INVOKABLE keyloom::TileAppearance forTile(const QString &kind, const QString &label, const QString &iconName,
                                                const QString &iconSymbol) const;
    Q_INVOKABLE keyloom::TileAppearance make(const QString &glyph, const QList<QColor> &gradient) const
    {
        return TileAppearance(glyph, gradient);
    }
    Q_INVOKABLE QString firstLetter(const QString &text) const { return TileAppearance::firstLetter(text); }
};

} // namespace keyloom
