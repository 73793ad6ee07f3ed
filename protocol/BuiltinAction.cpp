/*
 * Supplies the text and glyph that DeckTile::actionTile puts on a key.
 */
#include "protocol/BuiltinAction.h"

namespace keyloom {

QString BuiltinActions::label(BuiltinAction action)
{
    switch (action) {
    case BuiltinAction::volumeDown:
        return QStringLiteral("Vol \u2212");
    case BuiltinAction::volumeUp:
        return QStringLiteral("Vol +");
    case BuiltinAction::volumeMute:
        return QStringLiteral("Mute");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new action lacks a case.
    return {};
}

QString BuiltinActions::iconSymbol(BuiltinAction action)
{
    switch (action) {
    case BuiltinAction::volumeDown:
        return QStringLiteral("speaker.wave.1.fill");
    case BuiltinAction::volumeUp:
        return QStringLiteral("speaker.wave.3.fill");
    case BuiltinAction::volumeMute:
        return QStringLiteral("speaker.slash.fill");
    }
    return {};
}

} // namespace keyloom
