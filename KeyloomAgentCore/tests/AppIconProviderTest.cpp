/*
 * Checks how the icon provider caches rendered icons, using real .desktop files and PNGs in a
 * temporary directory. The Fixture's workspace turns an identifier into the path of an entry file,
 * and the provider passes that path to a render closure that counts its calls. Tests change an
 * entry's content or modification date between requests, then read the render count and the
 * revision to tell a cached answer from a new one. The entry's date decides whether a render is
 * needed; the revision follows from the image bytes.
 */
#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/IconRevision.h"
#include "KeyloomAgentCore/linux/ApplicationIcon.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"
#include "KeyloomAgentCore/tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace keyloom {
namespace {

// --- Files ----------------------------------------------------------------------------------

using test::writeFile;

// A failed ASSERT here returns from this helper only; the test is marked as failed but goes on.
void writePng(const QString &path, QColor colour, int size = 48)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG"));
}

void setModified(const QString &path, const QDateTime &when)
{
    // ReadWrite keeps the content. WriteOnly alone would truncate the file and leave an empty
    // entry.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The icon may be an absolute path, as install() passes, or a bare name that is looked up in the
// theme.
QByteArray desktopEntry(const QString &icon)
{
    return "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true\nIcon=" + icon.toUtf8() + "\n";
}

// Fixed instants one day apart, so that a changed date depends neither on the clock nor on how
// finely the file system stores times.
const QDateTime monday = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
const QDateTime tuesday = monday.addDays(1);

// --- A workspace of entry files, and a provider that counts its renders -----------------------

struct Fixture {
    // Declared first because the members below build their paths from it, and therefore also
    // removed last.
    QTemporaryDir dir;
    // Shared with the workspace closures, so an application installed later is seen by clients
    // made earlier.
    std::shared_ptr<QHash<QString, QString>> installed = std::make_shared<QHash<QString, QString>>();
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    // The thread of the latest render. It is written there without a lock, so read it only after
    // the request has been awaited.
    std::shared_ptr<QThread *> renderThread = std::make_shared<QThread *>(nullptr);
    IconThemeRenderer renderer{QStringLiteral("hicolor"), {dir.filePath(QStringLiteral("icons"))},
                               {dir.filePath(QStringLiteral("pixmaps"))}};
    // The closure holds copies of the two pointers and the renderer and does not refer to the
    // Fixture. All three must be declared above this member, since they are copied while it is
    // initialised.
    AppIconProvider provider{[renders = renders, thread = renderThread, renderer = renderer](const QString &location) {
        ++*renders;
        *thread = QThread::currentThread();
        return renderApplicationIcon(location, renderer);
    }};

    Fixture()
    {
        // A theme directory counts only if index.theme lists it; this one makes 48x48/apps usable
        // for icons found by name.
        writeFile(dir.filePath(QStringLiteral("icons/hicolor/index.theme")),
                  "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    }

    // Installs an entry for `bundleId` whose icon is a file of the given colour.
    QString install(const QString &bundleId, QColor colour, const QDateTime &modified = monday)
    {
        const QString icon = dir.filePath(QStringLiteral("art/%1.png").arg(bundleId));
        writePng(icon, colour);
        const QString entry = dir.filePath(QStringLiteral("applications/%1.desktop").arg(bundleId));
        writeFile(entry, desktopEntry(icon));
        // Must follow the write, which would otherwise set the date to the current time.
        setModified(entry, modified);
        installed->insert(bundleId, entry);
        return entry;
    }

    WorkspaceClient workspace() const
    {
        WorkspaceClient client;
        client.urlForApplication = [installed = installed](const QString &bundleId) -> std::optional<QString> {
            // Looked up at the time of the call with the exact identifier; one that was never
            // installed gives no location.
            const auto found = installed->constFind(bundleId);
            if (found == installed->constEnd())
                return std::nullopt;
            return *found;
        };
        return client;
    }

    // Returns only when the task has finished, so a test can change files or read the counters
    // straight afterwards.
    std::optional<AppIconProvider::Icon> icon(const QString &bundleId)
    {
        return test::awaitTask(provider.icon(bundleId, workspace()));
    }
    std::optional<QString> revision(const QString &bundleId)
    {
        return test::awaitTask(provider.revision(bundleId, workspace()));
    }
};

// Called at the start of each test, so that the application object exists before any task is
// awaited.
QGuiApplication &app()
{
    return test::application<QGuiApplication>("AppIconProviderTest");
}

const QString editor = QStringLiteral("org.example.Editor");

TEST(AppIconProvider, RevisionThenIconRendersOnce)
{
    app();
    Fixture f;
    f.install(editor, Qt::red);
    const std::optional<QString> revision = f.revision(editor);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->size(), 16);
    const std::optional<AppIconProvider::Icon> icon = f.icon(editor);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->revision, *revision);
    // The revision can be computed from the PNG bytes alone, which is why equal images have equal
    // revisions whatever the entry's date. The 48-pixel source comes back as 128 by 128.
    EXPECT_EQ(icon->revision, iconRevision(icon->pngData));
    EXPECT_EQ(QImage::fromData(icon->pngData, "PNG").size(), QSize(128, 128));
    EXPECT_EQ(*f.renders, 1);
    // Rendering ran on the provider's thread, not the caller's.
    EXPECT_NE(*f.renderThread, QThread::currentThread());
}

TEST(AppIconProvider, RendersAgainWhenTheEntryIsModified)
{
    app();
    Fixture f;
    const QString entry = f.install(editor, Qt::red);
    const std::optional<QString> first = f.revision(editor);
    ASSERT_TRUE(first);

    // Modified, same icon: rendered again, same bytes, same revision.
    setModified(entry, tuesday);
    EXPECT_EQ(f.revision(editor), first);
    EXPECT_EQ(*f.renders, 2);

    // Updated with another icon: a new revision, then cached again.
    f.install(editor, Qt::blue, tuesday.addDays(1));
    const std::optional<QString> updated = f.revision(editor);
    ASSERT_TRUE(updated);
    EXPECT_NE(updated, first);
    EXPECT_EQ(f.revision(editor), updated);
    // Four requests but three renders: the first, the one after the date changed, and the blue
    // icon; the last request was served from the cache.
    EXPECT_EQ(*f.renders, 3);
}

// Pins what the cache check leaves out: neither the date nor the content of the image file is
// compared.
TEST(AppIconProvider, IconChangesAreSeenOnlyWithTheEntrysDate)
{
    app();
    Fixture f;
    f.install(editor, Qt::red);
    const std::optional<QString> first = f.revision(editor);
    // The icon file alone changes: the cached icon is served.
    writePng(f.dir.filePath(QStringLiteral("art/%1.png").arg(editor)), Qt::green);
    EXPECT_EQ(f.revision(editor), first);
    EXPECT_EQ(*f.renders, 1);
}

TEST(AppIconProvider, NotInstalledLeavesNoEntryAndIsRenderedOnceInstalled)
{
    app();
    Fixture f;
    // With no location there is nothing to render, and the miss is not remembered: the request
    // after install() renders as usual.
    EXPECT_EQ(f.icon(editor), std::nullopt);
    EXPECT_EQ(*f.renders, 0);
    f.install(editor, Qt::red);
    EXPECT_TRUE(f.icon(editor));
    EXPECT_EQ(*f.renders, 1);
}

TEST(AppIconProvider, IdentifiersAreExactCacheKeys)
{
    app();
    Fixture f;
    const QString entry = f.install(editor, Qt::red);
    f.installed->insert(editor.toLower(), entry); // the workspace says both are installed
    const std::optional<QString> exact = f.revision(editor), lower = f.revision(editor.toLower());
    EXPECT_TRUE(exact && lower);
    EXPECT_EQ(exact, lower);
    // Both identifiers lead to the same entry file, yet it is rendered twice, so the cache is
    // keyed by identifier and not by location. The revisions still agree because the image is the
    // same.
    EXPECT_EQ(*f.renders, 2);
    EXPECT_EQ(f.revision(editor.toUpper()), std::nullopt);
}

TEST(AppIconProvider, FailedRenderKeepsTheCachedIcon)
{
    app();
    Fixture f;
    const QString entry = f.install(editor, Qt::red);
    const std::optional<QString> first = f.revision(editor);
    ASSERT_TRUE(first);

    // An update whose icon cannot be read gives none...
    writeFile(entry, desktopEntry(QStringLiteral("/nonexistent/icon.png")));
    setModified(entry, tuesday);
    EXPECT_EQ(f.icon(editor), std::nullopt);
    EXPECT_EQ(*f.renders, 2);
    // ...and the old entry is still there for the old date.
    setModified(entry, monday);
    // The file now names an icon that does not exist, so the first revision can only come from the
    // cache. The failed render therefore did not replace it.
    EXPECT_EQ(f.revision(editor), first);
    EXPECT_EQ(*f.renders, 2);

    // An entry without an icon, or with one that is not an image, gives none.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true\n");
    // Each attempt gets a date not used before; with Monday's date the cached icon would answer
    // and the entry would not be read.
    setModified(entry, tuesday.addDays(1));
    EXPECT_EQ(f.icon(editor), std::nullopt);
    writeFile(f.dir.filePath(QStringLiteral("art/broken.png")), "not a png");
    writeFile(entry, desktopEntry(f.dir.filePath(QStringLiteral("art/broken.png"))));
    setModified(entry, tuesday.addDays(2));
    EXPECT_EQ(f.icon(editor), std::nullopt);
}

TEST(AppIconProvider, UnreadableDateIsReusedUntilItCanBeRead)
{
    app();
    QTemporaryDir dir;
    const QString location = dir.filePath(QStringLiteral("later.desktop"));
    std::atomic<int> renders = 0;
    // The bytes contain the render count, "png 1" and then "png 2", so each render has its own
    // revision and a repeated revision proves a cached answer. The counter is captured by
    // reference and must outlive the provider, hence its place above it.
    AppIconProvider provider([&](const QString &) -> std::optional<QByteArray> {
        ++renders;
        return QByteArray("png ") + QByteArray::number(renders.load());
    });
    WorkspaceClient workspace;
    workspace.urlForApplication = [location](const QString &) -> std::optional<QString> { return location; };

    const std::optional<QString> absent = test::awaitTask(provider.revision(editor, workspace));
    // The entry file does not exist yet, so its date cannot be read. Two unreadable dates in a row
    // count as unchanged, and nothing is rendered again.
    EXPECT_EQ(test::awaitTask(provider.revision(editor, workspace)), absent);
    EXPECT_EQ(renders, 1);
    // Creating the file, even an empty one, gives it a date. That differs from having none, so the
    // next request renders once more.
    writeFile(location, "");
    const std::optional<QString> present = test::awaitTask(provider.revision(editor, workspace));
    EXPECT_NE(present, absent);
    EXPECT_EQ(test::awaitTask(provider.revision(editor, workspace)), present);
    EXPECT_EQ(renders, 2);
}

TEST(AppIconProvider, ThemeIconsByName)
{
    app();
    Fixture f;
    // The directory has to be the one listed in the Fixture's index.theme, and the file name
    // without its suffix is the name used in the entry.
    writePng(f.dir.filePath(QStringLiteral("icons/hicolor/48x48/apps/org.example.Themed.png")), Qt::magenta);
    const QString entry = f.dir.filePath(QStringLiteral("applications/themed.desktop"));
    writeFile(entry, desktopEntry(QStringLiteral("org.example.Themed")));
    f.installed->insert(QStringLiteral("org.example.Themed"), entry);
    const std::optional<AppIconProvider::Icon> icon = f.icon(QStringLiteral("org.example.Themed"));
    ASSERT_TRUE(icon);
    // The centre of the 128 by 128 result, away from any edge that scaling might blend.
    EXPECT_EQ(QImage::fromData(icon->pngData, "PNG").pixelColor(64, 64), QColor(Qt::magenta));
}

} // namespace
} // namespace keyloom
