/*
 * Checks that shortcut icons are fetched, cached and found in any letter case, first with an
 * in-memory source, then with real files in a temporary folder. A test fills the source, asks the
 * provider for icons or revisions, awaits the answers and, with the fake source, compares the
 * number of fetches made. The fake is used by the test and by the fetching threads at once, so a
 * mutex guards its map and its counters are atomic. The folder test swaps in the real source and
 * decodes the PNG data it returns.
 */
#include "KeyloomAgentCore/IconRevision.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/linux/ShortcutFolderIconSource.h"
#include "support/ShortcutTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace keyloom {
namespace {

using testing::await;
using testing::TemporaryShortcutFolder;

// One identifier is in upper case and the other in lower case, so tests can ask for each in the
// case it was not stored in.
const QString upperId = QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D40");
const QString lowerId = QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d");

// Icons by exact identifier, counting the fetches and noting where they ran.
class FakeIconSource : public ShortcutIconSource {
public:
    // The match is case-sensitive, and a call is counted even when it finds nothing, so the
    // counter shows tries rather than icons found.
    std::optional<QByteArray> fetchIcon(const QString &identifier) const override
    {
        ++singleFetches;
        noteThread();
        QMutexLocker lock(&mutex);
        const auto it = icons.constFind(identifier);
        return it == icons.cend() ? std::nullopt : std::optional(*it);
    }
    QHash<QString, QByteArray> fetchAllIcons() const override
    {
        ++allFetches;
        noteThread();
        QMutexLocker lock(&mutex);
        return icons;
    }
    void set(const QString &identifier, const QByteArray &png)
    {
        QMutexLocker lock(&mutex);
        icons.insert(identifier, png);
    }

    // Mutable because the fetch methods are const, and atomic because they are written on the
    // fetching thread and read by the test.
    mutable std::atomic<int> singleFetches = 0;
    mutable std::atomic<int> allFetches = 0;
    mutable std::atomic<bool> fetchedOnCallingThread = false;

private:
    // The application object lives in the thread the tests run on. Once set, the flag stays set,
    // so one check at the end of a test covers its earlier fetches too. An application must exist
    // before the first fetch, since its instance is dereferenced here.
    void noteThread() const
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            fetchedOnCallingThread = true;
    }

    mutable QMutex mutex;
    QHash<QString, QByteArray> icons;
};

// The source must stay declared above the provider: members are initialised in order of
// declaration, and the provider is built from the source.
struct Fixture {
    Fixture() { testing::ensureApplication(); }
    std::shared_ptr<FakeIconSource> source = std::make_shared<FakeIconSource>();
    ShortcutIconProvider provider {source};
};

TEST(ShortcutIconProvider, PrefetchedIconsAreFoundInAnyLetterCase)
{
    Fixture f;
    f.source->set(upperId, "upper-png");
    f.source->set(lowerId, "lower-png");

    const QHash<QString, QByteArray> all = await(f.provider.prefetchAllIcons());
    // Two icons give three keys. The upper-case identifier is entered as stored and in lower case;
    // for the one already in lower case both forms are the same key.
    const QHash<QString, QByteArray> expected {
        {upperId, "upper-png"}, {upperId.toLower(), "upper-png"}, {lowerId, "lower-png"}};
    EXPECT_EQ(all, expected);

    const ShortcutIconProvider::CacheEntry upperEntry {iconRevision("upper-png"), "upper-png"};
    EXPECT_EQ(await(f.provider.icon(upperId)), upperEntry);
    EXPECT_EQ(await(f.provider.icon(upperId.toLower())), upperEntry);
    // The upper-case form of this identifier is not among the prefetched keys, so it is found only
    // if the lookup folds the case.
    EXPECT_EQ(await(f.provider.revision(lowerId.toUpper())), iconRevision("lower-png"));
    EXPECT_EQ(f.provider.cachedPNG(lowerId.toUpper()), QByteArray("lower-png"));
    EXPECT_EQ(f.source->singleFetches, 0) << "all cache hits";
    EXPECT_FALSE(f.source->fetchedOnCallingThread);
}

TEST(ShortcutIconProvider, MissesAreFetchedOnceAndKept)
{
    Fixture f;
    EXPECT_EQ(f.provider.cachedPNG(upperId), std::nullopt);
    EXPECT_EQ(f.source->singleFetches, 0) << "cachedPNG never fetches";

    EXPECT_EQ(await(f.provider.icon(upperId)), std::nullopt);
    EXPECT_EQ(await(f.provider.revision(upperId)), std::nullopt);
    EXPECT_EQ(f.source->singleFetches, 2) << "no icon is not cached: each call tries again";

    f.source->set(upperId, "first");
    EXPECT_EQ(await(f.provider.revision(upperId)), iconRevision("first"));
    // The source now holds other bytes, but the answer must still be the first ones, even when
    // asked for in lower case. The count goes from 2 to 3 for the revision call alone.
    f.source->set(upperId, "changed");
    EXPECT_EQ(await(f.provider.icon(upperId.toLower())), (ShortcutIconProvider::CacheEntry {iconRevision("first"), "first"}))
        << "entries are never invalidated";
    EXPECT_EQ(f.source->singleFetches, 3);
    EXPECT_FALSE(f.source->fetchedOnCallingThread);
}

TEST(ShortcutIconProvider, FetchThatOutlivesTheProviderIsHarmless)
{
    testing::ensureApplication();
    auto source = std::make_shared<FakeIconSource>();
    source->set(upperId, "png");
    auto provider = std::make_unique<ShortcutIconProvider>(source);
    // QCoro tasks start at once, so the fetch is under way when the provider is destroyed on the
    // next line. The rest of the task must therefore manage without the provider.
    QCoro::Task<std::optional<ShortcutIconProvider::CacheEntry>> pending = provider->icon(upperId);
    provider.reset();
    EXPECT_EQ(await(std::move(pending)), (ShortcutIconProvider::CacheEntry {iconRevision("png"), "png"}));
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Without an icon the key is left out of the JSON altogether, not written as an empty string.
QByteArray shortcutWithIcon(const QString &name, const QString &identifier, const std::optional<QString> &icon)
{
    QJsonObject object {{"name", name}, {"identifier", identifier}, {"command", QJsonArray {"true"}}};
    if (icon)
        object.insert(QStringLiteral("icon"), *icon);
    return QJsonDocument(object).toJson();
}

// The files the keyloom-shortcuts tool reads, rendered by the shared icon renderer.
TEST(ShortcutFolderIconSource, RendersTheIconEntryOfEachShortcutFile)
{
    testing::ensureApplication();
    TemporaryShortcutFolder folder;
    // Neither square nor of the final size, so the renderer has to scale it. Fitted in the middle
    // of 128 by 128 it would cover rows 32 to 95, which still holds the pixel tested below.
    QImage red(32, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString imagePath = folder.write(QStringLiteral("red.png"), pngOf(red));
    QImage blue(48, 48, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    // The directory has to be there before the file is opened, as QFile does not create it.
    QDir(folder.root()).mkpath(QStringLiteral("pixmaps"));
    QFile themed(folder.root() + QStringLiteral("/pixmaps/keyloom-test-blue.png"));
    ASSERT_TRUE(themed.open(QIODevice::WriteOnly));
    themed.write(pngOf(blue));
    themed.close();

    const QString plainId = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString brokenId = QStringLiteral("22222222-2222-4222-8222-222222222222");
    folder.write(QStringLiteral("a.json"), shortcutWithIcon(QStringLiteral("By path"), upperId, imagePath));
    folder.write(QStringLiteral("b.json"), shortcutWithIcon(QStringLiteral("By name"), lowerId, QStringLiteral("keyloom-test-blue")));
    folder.write(QStringLiteral("c.json"), shortcutWithIcon(QStringLiteral("No icon"), plainId, std::nullopt));
    folder.write(QStringLiteral("d.json"), shortcutWithIcon(QStringLiteral("Broken"), brokenId, folder.root() + QStringLiteral("/none.png")));

    // Made after the folder, so the renderer looks in its pixmaps.
    ShortcutIconProvider provider(std::make_shared<ShortcutFolderIconSource>());
    // Data that does not decode gives a null image, which fails the size check. EXPECT is used
    // because ASSERT cannot return from a lambda that yields a value.
    const auto colourAtCentre = [](const QByteArray &png) {
        const QImage image = QImage::fromData(png, "PNG");
        EXPECT_EQ(image.size(), QSize(128, 128));
        return image.pixelColor(64, 64);
    };

    const std::optional<ShortcutIconProvider::CacheEntry> byPath = await(provider.icon(upperId.toLower()));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(colourAtCentre(byPath->pngData), QColor(Qt::red));
    EXPECT_EQ(byPath->revision, iconRevision(byPath->pngData));
    EXPECT_EQ(await(provider.icon(plainId)), std::nullopt);
    EXPECT_EQ(await(provider.icon(brokenId)), std::nullopt);
    EXPECT_EQ(await(provider.icon(QStringLiteral("not-a-uuid"))), std::nullopt);

    const QHash<QString, QByteArray> all = await(provider.prefetchAllIcons());
    // Two of the four files yield icons, each under two keys. The second identifier was written in
    // lower case, yet its upper-case form is expected too.
    EXPECT_EQ(QSet<QString>(all.keyBegin(), all.keyEnd()),
              (QSet<QString> {upperId, upperId.toLower(), lowerId.toUpper(), lowerId}))
        << "files keep identifiers in upper case; the Shortcuts without an icon that renders are left out";
    EXPECT_EQ(colourAtCentre(all.value(lowerId)), QColor(Qt::blue));
    EXPECT_EQ(all.value(upperId), byPath->pngData) << "rendering is stable, so is the revision";
}

} // namespace
} // namespace keyloom
