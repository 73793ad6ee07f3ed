#pragma once

#include "protocol/StringEnum.h"

#include <QString>

namespace keyloom {

// The agent's own system actions, by the ids that tiles and the phone use.
enum class BuiltinAction { volumeDown, volumeUp, volumeMute };

constexpr auto enumTable(BuiltinAction)
{
    return EnumTable<BuiltinAction, 3>{{
        {BuiltinAction::volumeDown, "system.volume.down"},
        {BuiltinAction::volumeUp, "system.volume.up"},
        {BuiltinAction::volumeMute, "system.volume.mute"},
    }};
}

namespace BuiltinActions {
// "Vol −" carries U+2212 MINUS SIGN, not a hyphen.
QString label(BuiltinAction action);
// The glyph's symbol name.
QString iconSymbol(BuiltinAction action);
} // namespace BuiltinActions

} // namespace keyloom
