#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

namespace keyloom {

// Hands the editor's icons to its QML images as they are, under "image://keyloomeditor/<key>": no PNG
// made on one side and read back on the other, which for two hundred application icons stalled the main
// thread for a frame or more. An image is served while it is held (`hold`); its holder lets it go.
class EditorImageProvider : public QQuickImageProvider {
public:
    EditorImageProvider();

    // Serves the editor's images on this engine, once.
    static void install(QQmlEngine &engine);

    // The source under which `image` is served until `release` of that source; a null image has none.
    static QString hold(const QImage &image);
    static void release(const QString &source);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace keyloom
