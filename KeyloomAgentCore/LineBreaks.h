#pragma once

#include <QChar>

namespace keyloom {

// The characters that end a line of the Shortcuts list. The catalog splits the list on them and the
// Shortcut folder refuses names holding one, so the two must agree.
inline bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace keyloom
