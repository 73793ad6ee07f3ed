#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace keyloom {

// Finds an icon by freedesktop icon-theme name or absolute file path and renders it as a square
// PNG. Names are looked up in the theme, the themes it inherits, then "hicolor", then the pixmaps
// folders; the file that renders best at the asked size wins (an exact size, else a vector image,
// else the smallest larger raster, else the largest smaller one). Rendering uses QImage only, so
// any thread may call it; it reads files, so not the main thread. Copies share a cache of parsed
// theme indexes; all members are thread-safe.
class IconThemeRenderer {
public:
    static constexpr int defaultSize = 128;

    // Empty arguments take the defaults below.
    explicit IconThemeRenderer(QString themeName = {}, QStringList searchPaths = {}, QStringList pixmapPaths = {});

    const QString &themeName() const { return m_themeName; }
    const QStringList &searchPaths() const { return m_searchPaths; }
    const QStringList &pixmapPaths() const { return m_pixmapPaths; }

    // The file an icon name or absolute path stands for; none when there is none (or the name is
    // not a plain name: a relative path, "." or "..").
    std::optional<QString> iconFile(const QString &iconNameOrPath, int size = defaultSize) const;

    // iconFile rendered at size × size (aspect kept, centred on transparency), as PNG bytes.
    std::optional<QByteArray> renderPng(const QString &iconNameOrPath, int size = defaultSize) const;

    // One image file (PNG, SVG, SVGZ, XPM, or any format Qt reads) at size × size.
    static std::optional<QImage> renderFile(const QString &file, int size = defaultSize);
    static std::optional<QByteArray> renderFilePng(const QString &file, int size = defaultSize);

    // The application's icon theme (QIcon::themeName()) when asked on the main thread and one is
    // set, else "hicolor".
    static QString defaultThemeName();
    // ~/.icons, then "icons" in $XDG_DATA_HOME and each of $XDG_DATA_DIRS.
    static QStringList defaultSearchPaths();
    // "pixmaps" in $XDG_DATA_HOME and each of $XDG_DATA_DIRS.
    static QStringList defaultPixmapPaths();

private:
    struct IndexCache;

    // The best file for `name` in one theme; the themes it inherits go to `parents`.
    std::optional<QString> lookInTheme(const QString &themeName, const QString &name, int size,
                                       QStringList *parents) const;

    QString m_themeName;
    QStringList m_searchPaths;
    QStringList m_pixmapPaths;
    std::shared_ptr<IndexCache> m_indexes;
};

} // namespace keyloom
