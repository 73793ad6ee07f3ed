/*
 * Keeps one process-wide table of images that QML loads by URL, with a count of holds for each.
 * hold() files an image and returns its URL, requestImage() looks it up by the part after the
 * prefix, and release() takes the URL back. Providers on different engines share the table, so its
 * mutex guards every access.
 */
#include "KeyloomAgent/editor/EditorImageProvider.h"

#include <QHash>
#include <QMutex>
#include <QQmlEngine>

namespace keyloom {

namespace {

const QString providerId = QStringLiteral("keyloomeditor");
const QString prefix = QStringLiteral("image://keyloomeditor/");

// Images by their key; the QML image reader may ask from its own thread.
struct HeldImages {
    QMutex mutex;
    QHash<QString, QImage> images;
    QHash<QString, int> holds;
};

HeldImages &held()
{
    static HeldImages images;
    return images;
}

} // namespace

EditorImageProvider::EditorImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void EditorImageProvider::install(QQmlEngine &engine)
{
    if (!engine.imageProvider(providerId))
        engine.addImageProvider(providerId, new EditorImageProvider);
}

QString EditorImageProvider::hold(const QImage &image)
{
    if (image.isNull())
        return {};
    // Copies that share a cache key share one entry, so holding both raises one count to 2 and the
    // image stays until the second release.
    const QString key = QString::number(image.cacheKey(), 16);
    HeldImages &store = held();
    const QMutexLocker lock(&store.mutex);
    store.images.insert(key, image);
    ++store.holds[key];
    return prefix + key;
}

void EditorImageProvider::release(const QString &source)
{
    if (!source.startsWith(prefix))
        return;
    const QString key = source.mid(prefix.size());
    HeldImages &store = held();
    const QMutexLocker lock(&store.mutex);
    const auto count = store.holds.find(key);
    if (count == store.holds.end())
        return;
    if (--*count <= 0) {
        store.holds.erase(count);
        store.images.remove(key);
    }
}

QImage EditorImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    {
        HeldImages &store = held();
        const QMutexLocker lock(&store.mutex);
        // The copy shares its pixels, so the lock covers only the lookup and scaling runs outside
        // it. An unknown or released id gives a null image.
        image = store.images.value(id);
    }
    if (!image.isNull() && requestedSize.isValid() && requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

} // namespace keyloom
