#pragma once

#include <QFont>
#include <QString>

namespace keyloom::uitest {

// The PostScript name of the face Qt actually draws `font` with (from its "name" table), or an empty
// string when it has none.
QString drawnPostScriptName(const QFont &font);

// How many faces of exactly that PostScript name fontconfig lists (installed and application fonts).
int fontconfigFaceCount(const QString &postScriptName);

} // namespace keyloom::uitest
