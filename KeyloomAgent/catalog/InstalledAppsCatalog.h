#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace keyloom {

// One application found by the scan: a desktop entry that the desktop's menu shows.
struct AppBundleInfo {
    QString label;
    QString bundleId;               // the desktop-file ID without ".desktop"; never empty
    std::optional<QString> iconName; // label lower-cased without U+0020 spaces

    // The entry's localized Name, else its plain Name, else the file name without ".desktop".
    // None when the file is no application entry or the menu would not show it.
    static std::optional<AppBundleInfo> fromDesktopFile(const QString &path);

    bool operator==(const AppBundleInfo &) const = default;
};

// An application offered by the editor's library.
struct InstalledApp {
    QString label;
    QString bundleId;
    std::optional<QString> iconName;
    QImage icon;   // 64 x 64
    QColor accent; // taken from the icon, else defaultAccent()
};

// Finds the installed applications. No state and no cache: each call scans again.
namespace InstalledAppsCatalog {

inline constexpr int iconSize = 64;

// Where the location of an application comes from: the workspace client's urlForApplication.
// Called off the main thread.
using ApplicationResolver = std::function<std::optional<QString>(const QString &bundleId)>;

// The "applications" folders of $XDG_DATA_HOME and then of each $XDG_DATA_DIRS entry.
QStringList applicationFolders();

// One level deep, hidden files skipped; the first entry of an ID wins (as the menu does, an entry that
// is not shown still hides the same ID in later folders); sorted by label, localized and case-insensitive,
// ties in scan order. Never fails; blocking.
QList<AppBundleInfo> scanApplicationFolders();
QList<AppBundleInfo> scanApplicationFolders(const QStringList &folders);

// Call on the main thread. Scans, resolves, and renders icons (from the entry at the resolved location,
// through the icon theme) and accents on a worker thread: all of it touches the disk. Entries that the
// resolver cannot locate are left out; the scan's order is kept. Never fails.
QCoro::Task<QList<InstalledApp>> loadInstalledApps(ApplicationResolver resolver);

// The accent colour of an image: a saturation-weighted mean of its opaque pixels, drawn at 8 x 8,
// lifted to at least 0.55 saturation and 0.75 brightness. None for an image without such pixels.
std::optional<QColor> accentColor(const QImage &image);

// sRGB (0.43, 0.91, 0.96), opaque.
const QColor &defaultAccent();

} // namespace InstalledAppsCatalog
} // namespace keyloom
