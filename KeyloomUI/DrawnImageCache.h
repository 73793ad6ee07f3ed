#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QMutex>

#include <optional>

namespace keyloom {

// Images already drawn, by what was drawn, up to a size in KiB; the least used go first. Safe to use from the
// worker threads that draw key faces.
class DrawnImageCache {
public:
    explicit DrawnImageCache(qsizetype maxKiB) : m_images(maxKiB) {}

    std::optional<QImage> find(const QByteArray &key)
    {
        const QMutexLocker lock(&m_mutex);
        if (const QImage *image = m_images.object(key))
            return *image;
        return std::nullopt;
    }

    void insert(const QByteArray &key, const QImage &image)
    {
        const QMutexLocker lock(&m_mutex);
        m_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }

private:
    QMutex m_mutex;
    QCache<QByteArray, QImage> m_images;
};

} // namespace keyloom
