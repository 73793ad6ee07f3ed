import QtQuick
import KeyloomUI

// Glass in the desktop's appearance; set `dark` to draw it in a window's own scheme instead.
GlassSurface {
    dark: DesktopAppearance.dark
    increasedContrast: DesktopAppearance.increasedContrast
}
