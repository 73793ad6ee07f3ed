#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace keyloom {

// The system symbols the agent draws, by their symbol names, each standing for one SVG of the
// bootstrap-icons set compiled into the module. A name the table does not hold draws nothing.
namespace SymbolImages {

// The SVG resource that stands for `name`, or an empty string for an unknown name.
QString resourcePath(const QString &name);
bool contains(const QString &name);

// `name` drawn in `color`, centred and scaled to fit `size` (logical pixels) at `devicePixelRatio`:
// the symbol's shape becomes an alpha mask that is then filled with the colour. An unknown name or an
// empty size gives a fully transparent image (a null one for an empty size).
QImage render(const QString &name, const QSize &size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace SymbolImages
} // namespace keyloom
