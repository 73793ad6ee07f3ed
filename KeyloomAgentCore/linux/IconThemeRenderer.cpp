/*
 * Finds the image file for an icon name and draws it as a square PNG. The lookup goes through the
 * chosen theme, the themes it inherits, hicolor and at last the pixmap folders, and stops at the
 * first theme that has the icon in any size. Within a theme, the directories listed in index.theme
 * are ranked by how well their size suits the request. Parsed indexes are kept in a mutex-guarded
 * cache and read again when the file's modification time changes. Drawing is separate from the
 * lookup and needs only a file and a size.
 */
#include "KeyloomAgentCore/linux/IconThemeRenderer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTextStream>
#include <QThread>

#include <climits>
#include <cstdlib>

namespace keyloom {

namespace {

const QString fallbackTheme = QStringLiteral("hicolor");
const QStringList extensions{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("xpm")};

// One icon directory of a theme, as its group in index.theme describes it. Sizes are in unscaled
// units, so each comparison with real pixels multiplies by scale.
struct ThemeDirectory {
    enum class Type { fixed, scalable, threshold };
    QString path;
    Type type = Type::threshold;
    int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;

    bool matches(int pixels) const
    {
        switch (type) {
        case Type::fixed:
            return size * scale == pixels;
        case Type::scalable:
            return minSize * scale <= pixels && pixels <= maxSize * scale;
        case Type::threshold:
            // The tolerance grows with the scale: size 48 with threshold 2 accepts 46 to 50 pixels
            // at scale 1, and 92 to 100 at scale 2.
            return std::abs(size * scale - pixels) <= threshold * scale;
        }
        return false;
    }
};

struct ThemeIndex {
    QStringList inherits;
    QList<ThemeDirectory> directories;
};

// index.theme: an INI file; only the groups and keys the lookup needs.
ThemeIndex parseIndex(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QHash<QString, QHash<QString, QString>> groups;
    QString group;
    QTextStream stream(&input);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The first value of a repeated key wins. Lines without an equals sign, or with nothing
        // before it, are skipped.
        if (equals > 0 && !groups[group].contains(line.left(equals).trimmed()))
            groups[group].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }

    // An unreadable file or one without this group yields an empty index, so the theme offers no
    // directories and no parents.
    const QHash<QString, QString> head = groups.value(QStringLiteral("Icon Theme"));
    ThemeIndex index;
    index.inherits = head.value(QStringLiteral("Inherits")).split(u',', Qt::SkipEmptyParts);
    for (QString &parent : index.inherits)
        parent = parent.trimmed();
    const QStringList names = head.value(QStringLiteral("Directories")).split(u',', Qt::SkipEmptyParts) +
                              head.value(QStringLiteral("ScaledDirectories")).split(u',', Qt::SkipEmptyParts);
    QSet<QString> seen;
    for (const QString &rawName : names) {
        const QString name = rawName.trimmed();
        // A directory counts only once and only when it has a group of its own, since its size is
        // described there.
        if (name.isEmpty() || seen.contains(name) || !groups.contains(name))
            continue;
        seen.insert(name);
        const QHash<QString, QString> keys = groups.value(name);
        ThemeDirectory directory;
        directory.path = name;
        directory.size = keys.value(QStringLiteral("Size")).toInt();
        // A missing or non-numeric Size reads as 0, and without a size the directory cannot be
        // ranked.
        if (directory.size <= 0)
            continue;
        // A scale below 1 would make every size comparison meaningless, so it is raised to 1.
        directory.scale = qMax(1, keys.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt());
        // Both limits default to Size, so a scalable directory that states neither matches its
        // nominal size alone.
        directory.minSize = keys.value(QStringLiteral("MinSize"), QString::number(directory.size)).toInt();
        directory.maxSize = keys.value(QStringLiteral("MaxSize"), QString::number(directory.size)).toInt();
        directory.threshold = keys.value(QStringLiteral("Threshold"), QStringLiteral("2")).toInt();
        const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
        directory.type = type == QLatin1StringView("Fixed")      ? ThemeDirectory::Type::fixed
                         : type == QLatin1StringView("Scalable") ? ThemeDirectory::Type::scalable
                                                                 : ThemeDirectory::Type::threshold;
        index.directories.append(directory);
    }
    return index;
}

bool isVector(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1StringView("svg") || suffix == QLatin1StringView("svgz");
}

// How well a file found in `directory` renders at `pixels`; lower is better, 0 is a match.
int rank(const ThemeDirectory &directory, const QString &file, int pixels)
{
    if (directory.matches(pixels))
        return 0;
    if (isVector(file))
        return 1;
    // For 96 pixels, a 128 directory ranks 34, a 256 one 162 and a 64 one 1,000,032, so the
    // nearest larger bitmap wins and a smaller one is taken only when nothing else exists. A
    // scalable directory is judged by its largest size.
    const int available = directory.type == ThemeDirectory::Type::scalable ? directory.maxSize * directory.scale
                                                                          : directory.size * directory.scale;
    if (available >= pixels)
        return 2 + (available - pixels);           // scaled down: small loss
    return 1'000'000 + (pixels - available);       // scaled up: blurry, the last choice
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// A name that may be looked up: not a path, not "." or "..".
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1StringView(".") &&
           name != QLatin1StringView("..");
}

QString withoutImageSuffix(const QString &name)
{
    // Only known image suffixes are removed, because a dot is also normal inside a name:
    // firefox.png becomes firefox, while org.example.App stays whole.
    for (const QString &suffix : extensions + QStringList{QStringLiteral("svgz")})
        if (name.endsWith(u'.' + suffix, Qt::CaseInsensitive))
            return name.left(name.size() - suffix.size() - 1);
    return name;
}

QStringList withSuffix(const QStringList &folders, const QString &suffix)
{
    QStringList paths;
    for (const QString &folder : folders)
        if (!folder.isEmpty())
            paths.append(QDir::cleanPath(folder + u'/' + suffix));
    // Duplicates go but the order stays, because earlier folders take precedence in the lookup.
    paths.removeDuplicates();
    return paths;
}

QStringList dataFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

} // namespace

// Parsed index.theme files by path, each with the modification time it was read at.
struct IconThemeRenderer::IndexCache {
    struct Entry {
        QDateTime modified;
        ThemeIndex index;
    };
    QMutex mutex;
    QHash<QString, Entry> entries;

    ThemeIndex index(const QString &file)
    {
        // Taken before parsing: if the file changes meanwhile, the stored time is the older one
        // and the next call reads the file again.
        const QDateTime modified = QFileInfo(file).lastModified();
        {
            const QMutexLocker lock(&mutex);
            const auto found = entries.constFind(file);
            if (found != entries.constEnd() && found->modified == modified)
                return found->index;
        }
        // Parsed without the lock, so a slow read does not hold up other threads. Two threads may
        // parse the same file at once; the later insert simply replaces the earlier one.
        ThemeIndex index = parseIndex(file);
        const QMutexLocker lock(&mutex);
        entries.insert(file, {modified, index});
        return index;
    }
};

IconThemeRenderer::IconThemeRenderer(QString themeName, QStringList searchPaths, QStringList pixmapPaths)
    : m_themeName(themeName.isEmpty() ? defaultThemeName() : std::move(themeName)),
      m_searchPaths(searchPaths.isEmpty() ? defaultSearchPaths() : std::move(searchPaths)),
      m_pixmapPaths(pixmapPaths.isEmpty() ? defaultPixmapPaths() : std::move(pixmapPaths)),
      m_indexes(std::make_shared<IndexCache>())
{
}

QString IconThemeRenderer::defaultThemeName()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // QIcon's theme name is GUI state, so it is read only on the application's thread. Elsewhere,
    // or with no application object, hicolor is used.
    if (app && QThread::currentThread() == app->thread()) {
        const QString name = QIcon::themeName();
        if (!name.isEmpty())
            return name;
    }
    return fallbackTheme;
}

QStringList IconThemeRenderer::defaultSearchPaths()
{
    // The user's own folder comes first, so on equal rank its icons win over those in the data
    // folders.
    QStringList paths{QDir::homePath() + QStringLiteral("/.icons")};
    paths += withSuffix(dataFolders(), QStringLiteral("icons"));
    paths.removeDuplicates();
    return paths;
}

QStringList IconThemeRenderer::defaultPixmapPaths()
{
    return withSuffix(dataFolders(), QStringLiteral("pixmaps"));
}

std::optional<QString> IconThemeRenderer::lookInTheme(const QString &themeName, const QString &name, int size,
                                                     QStringList *parents) const
{
    QStringList roots;
    for (const QString &base : m_searchPaths)
        if (QFileInfo(base + u'/' + themeName).isDir())
            roots.append(base + u'/' + themeName);
    if (roots.isEmpty())
        return std::nullopt;
    // The first index.theme found describes the theme for every root.
    ThemeIndex index;
    for (const QString &root : roots)
        if (isFile(root + QStringLiteral("/index.theme"))) {
            index = m_indexes->index(root + QStringLiteral("/index.theme"));
            break;
        }
    // Handed over before the search, because the caller needs the parents precisely when nothing
    // is found here.
    if (parents)
        *parents = index.inherits;

    std::optional<QString> best;
    int bestRank = INT_MAX;
    for (const ThemeDirectory &directory : index.directories)
        for (const QString &root : roots) {
            const QString folder = root + u'/' + directory.path;
            if (!QFileInfo(folder).isDir())
                continue;
            for (const QString &extension : extensions) {
                const QString file = folder + u'/' + name + u'.' + extension;
                if (!isFile(file))
                    continue;
                const int score = rank(directory, file, size);
                // An exact match ends the search at once, so among several the first directory,
                // then root, then extension decides.
                if (score == 0)
                    return file;
                // The strict comparison keeps the earlier file on a tie.
                if (score < bestRank) {
                    bestRank = score;
                    best = file;
                }
            }
        }
    return best;
}

std::optional<QString> IconThemeRenderer::iconFile(const QString &iconNameOrPath, int size) const
{
    // An absolute path is used as it stands or not at all; no theme is searched for it.
    if (iconNameOrPath.startsWith(u'/')) {
        if (isFile(iconNameOrPath))
            return iconNameOrPath;
        return std::nullopt;
    }
    if (!isPlainName(iconNameOrPath) || size <= 0)
        return std::nullopt;
    const QString name = withoutImageSuffix(iconNameOrPath);

    // The theme, what it inherits (depth first), hicolor last whatever inherits it.
    QStringList queue{m_themeName};
    QSet<QString> visited;
    while (!queue.isEmpty()) {
        const QString next = queue.takeFirst();
        // Visited themes are skipped so that themes inheriting each other cannot loop forever.
        // Hicolor is held back for its own lookup below.
        if (!isPlainName(next) || next == fallbackTheme || visited.contains(next))
            continue;
        visited.insert(next);
        QStringList parents;
        if (const std::optional<QString> found = lookInTheme(next, name, size, &parents))
            return found;
        // Parents go in front of what is waiting. If A inherits B and C, and B inherits D, the
        // order is A, B, D, C.
        queue = parents + queue;
    }
    if (const std::optional<QString> found = lookInTheme(fallbackTheme, name, size, nullptr))
        return found;

    for (const QString &folder : m_pixmapPaths) {
        // The name as given is tried before the stripped one, which also lets a full name such as
        // app.svgz be found here.
        if (name != iconNameOrPath && isFile(folder + u'/' + iconNameOrPath))
            return folder + u'/' + iconNameOrPath;
        for (const QString &extension : extensions)
            if (isFile(folder + u'/' + name + u'.' + extension))
                return folder + u'/' + name + u'.' + extension;
    }
    return std::nullopt;
}

std::optional<QByteArray> IconThemeRenderer::renderPng(const QString &iconNameOrPath, int size) const
{
    const std::optional<QString> file = iconFile(iconNameOrPath, size);
    if (!file)
        return std::nullopt;
    return renderFilePng(*file, size);
}

std::optional<QImage> IconThemeRenderer::renderFile(const QString &file, int size)
{
    if (size <= 0)
        return std::nullopt;
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const QRectF target(0, 0, size, size);

    QImageReader reader(file);
    // The detected format is checked too, so an SVG under another suffix is still drawn as a
    // vector at the full size.
    if (isVector(file) || reader.format() == "svg" || reader.format() == "svgz") {
        QSvgRenderer svg(file);
        if (!svg.isValid())
            return std::nullopt;
        svg.setAspectRatioMode(Qt::KeepAspectRatio);
        QPainter painter(&canvas);
        svg.render(&painter, target);
        return canvas;
    }

    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const QImage scaled = image.size() == QSize(size, size)
                              ? image
                              : image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    // Centres an image that is not square: 128 × 64 at size 96 is scaled to 96 × 48 and drawn at
    // (0, 24), leaving transparent bands above and below.
    painter.drawImage(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled);
    return canvas;
}

std::optional<QByteArray> IconThemeRenderer::renderFilePng(const QString &file, int size)
{
    const std::optional<QImage> image = renderFile(file, size);
    if (!image)
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    // Encodes in memory; a failure gives none, not partial bytes.
    if (!buffer.open(QIODevice::WriteOnly) || !image->save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace keyloom
