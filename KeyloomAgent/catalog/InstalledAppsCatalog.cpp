#include "KeyloomAgent/catalog/InstalledAppsCatalog.h"

#include "KeyloomAgentCore/linux/ApplicationIcon.h"
#include "KeyloomAgentCore/linux/IconThemeRenderer.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <memory>

namespace keyloom {

namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, GObjectDeleter>;

QString takeString(char *text)
{
    if (!text)
        return QString();
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// "org.gnome.Calculator.desktop" -> "org.gnome.Calculator"; none for any other name.
std::optional<QString> desktopId(const QString &fileName)
{
    // The suffix test is case-sensitive, like the bundle extension it stands for.
    if (!fileName.endsWith(kDesktopSuffix, Qt::CaseSensitive) || fileName.size() == kDesktopSuffix.size())
        return std::nullopt;
    return fileName.chopped(kDesktopSuffix.size());
}

// The icon of the entry at `location` (the one the resolver names, which need not be the scanned
// file); the generic application icon stands in for one that cannot be found, as a file always has one.
QImage entryIcon(const QString &location, const IconThemeRenderer &renderer)
{
    const int size = InstalledAppsCatalog::iconSize;
    std::optional<QString> file;
    if (const QString name = desktopEntryIconName(location); !name.isEmpty())
        file = renderer.iconFile(name, size);
    if (!file)
        file = renderer.iconFile(QStringLiteral("application-x-executable"), size);
    if (!file)
        return QImage();
    return IconThemeRenderer::renderFile(*file, size).value_or(QImage());
}

} // namespace

std::optional<AppBundleInfo> AppBundleInfo::fromDesktopFile(const QString &path)
{
    const QFileInfo file(path);
    const std::optional<QString> id = desktopId(file.fileName());
    if (!id)
        return std::nullopt;

    // GIO refuses files that are no application entry or whose TryExec program is missing. Hidden=true
    // means deleted; NoDisplay and OnlyShowIn/NotShowIn are what should_show tells.
    DesktopAppInfo info(g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData()));
    if (!info || g_desktop_app_info_get_is_hidden(info.get()) || !g_app_info_should_show(G_APP_INFO(info.get())))
        return std::nullopt;

    AppBundleInfo result;
    result.bundleId = *id;
    // GIO's own name is "Unnamed" for an entry without Name: read the key ourselves. The localized
    // lookup falls back to the plain Name; an empty Name counts.
    if (char *name = g_desktop_app_info_get_locale_string(info.get(), G_KEY_FILE_DESKTOP_KEY_NAME))
        result.label = takeString(name);
    else
        result.label = *id;
    QString iconName = result.label.toLower();
    iconName.remove(QChar(u' '));
    result.iconName = iconName;
    return result;
}

QStringList InstalledAppsCatalog::applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QList<AppBundleInfo> InstalledAppsCatalog::scanApplicationFolders()
{
    return scanApplicationFolders(applicationFolders());
}

QList<AppBundleInfo> InstalledAppsCatalog::scanApplicationFolders(const QStringList &folders)
{
    QList<AppBundleInfo> found;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // No QDir::Hidden: dot files are skipped; nothing below the folder is visited.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const std::optional<QString> id = desktopId(entry.fileName());
            if (!id || seen.contains(*id))
                continue;
            // The first file of an ID decides, shown or not, as on the desktop's menu.
            seen.insert(*id);
            if (auto info = AppBundleInfo::fromDesktopFile(entry.filePath()))
                found.append(std::move(*info));
        }
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(found.begin(), found.end(), [&collator](const AppBundleInfo &a, const AppBundleInfo &b) {
        return collator.compare(a.label, b.label) < 0;
    });
    return found;
}

QCoro::Task<QList<InstalledApp>> InstalledAppsCatalog::loadInstalledApps(ApplicationResolver resolver)
{
    // Made here, on the main thread, where the renderer can read QIcon's theme name.
    const IconThemeRenderer renderer;
    // A named job: GCC 12 destroys the captures of a lambda written inside a co_await expression too early.
    const auto job = [resolver = std::move(resolver), renderer] {
        QList<InstalledApp> apps;
        for (const AppBundleInfo &info : scanApplicationFolders()) {
            const std::optional<QString> location = resolver ? resolver(info.bundleId) : std::nullopt;
            if (!location)
                continue;
            QImage icon = entryIcon(*location, renderer);
            QColor accent = accentColor(icon).value_or(defaultAccent());
            apps.append(InstalledApp{info.label, info.bundleId, info.iconName, std::move(icon), accent});
        }
        return apps;
    };
    QFuture<QList<InstalledApp>> future = QtConcurrent::run(job);
    co_return co_await future;
}

std::optional<QColor> InstalledAppsCatalog::accentColor(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;

    // 8 x 8, bytes R, G, B, A per pixel, alpha premultiplied.
    QImage small(8, 8, QImage::Format_RGBA8888_Premultiplied);
    if (small.isNull())
        return std::nullopt;
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 8, 8),
                          image.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    double sumR = 0, sumG = 0, sumB = 0, totalWeight = 0;
    for (int y = 0; y < 8; ++y) {
        const uchar *row = small.constScanLine(y);
        for (int x = 0; x < 8; ++x) {
            const uchar *pixel = row + x * 4;
            const double a = pixel[3] / 255.0;
            if (!(a > 0.5))
                continue;
            const double r = (pixel[0] / 255.0) / a;
            const double g = (pixel[1] / 255.0) / a;
            const double b = (pixel[2] / 255.0) / a;
            const double maxValue = std::max({r, g, b});
            const double minValue = std::min({r, g, b});
            // Saturated pixels count more: a grey pixel weighs 0.15, a pure colour 1.15.
            const double w = maxValue > 0 ? (maxValue - minValue) / maxValue + 0.15 : 0.15;
            sumR += r * w;
            sumG += g * w;
            sumB += b * w;
            totalWeight += w;
        }
    }
    if (!(totalWeight > 0))
        return std::nullopt;

    const double meanR = std::min(sumR / totalWeight, 1.0);
    const double meanG = std::min(sumG / totalWeight, 1.0);
    const double meanB = std::min(sumB / totalWeight, 1.0);

    // Device RGB is sRGB here: straight to hue, saturation and brightness.
    float hue = 0, saturation = 0, brightness = 0;
    QColor::fromRgbF(float(meanR), float(meanG), float(meanB)).getHsvF(&hue, &saturation, &brightness);
    if (hue < 0)
        hue = 0; // achromatic
    return QColor::fromHsvF(hue, std::max(saturation, 0.55f), std::max(brightness, 0.75f), 1.0f).toRgb();
}

const QColor &InstalledAppsCatalog::defaultAccent()
{
    static const QColor accent = QColor::fromRgbF(0.43f, 0.91f, 0.96f, 1.0f);
    return accent;
}

} // namespace keyloom
