// The editor's icons reach QML through the image provider: served while held, as they are or at the size
// an image asks for, and gone once every holder has let go.
#include "KeyloomAgent/editor/EditorImageProvider.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace keyloom;

namespace {

QImage square(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QString idOf(const QString &source)
{
    return source.section(u'/', -1);
}

} // namespace

TEST(EditorImageProvider, ServesAHeldImageUntilEveryHolderLetsGo)
{
    EditorImageProvider provider;
    const QImage icon = square(128, Qt::red);
    const QString first = EditorImageProvider::hold(icon);
    const QString second = EditorImageProvider::hold(icon);
    ASSERT_TRUE(first.startsWith(QStringLiteral("image://keyloomeditor/")));
    EXPECT_EQ(first, second);

    QSize size;
    EXPECT_EQ(provider.requestImage(idOf(first), &size, QSize()), icon);
    EXPECT_EQ(size, QSize(128, 128));
    const QImage scaled = provider.requestImage(idOf(first), &size, QSize(64, 64));
    EXPECT_EQ(scaled.size(), QSize(64, 64));
    EXPECT_EQ(size, QSize(64, 64));
    EXPECT_EQ(scaled.pixelColor(32, 32), QColor(Qt::red));

    // One holder lets go: still served to the other.
    EditorImageProvider::release(first);
    EXPECT_FALSE(provider.requestImage(idOf(first), &size, QSize()).isNull());
    EditorImageProvider::release(second);
    EXPECT_TRUE(provider.requestImage(idOf(first), &size, QSize()).isNull());
    // Letting go again, or of what was never held, changes nothing.
    EditorImageProvider::release(second);
    EditorImageProvider::release(QStringLiteral("image://keyloomeditor/nothing"));
    EditorImageProvider::release(QStringLiteral("data:image/png;base64,"));

    EXPECT_TRUE(EditorImageProvider::hold(QImage()).isEmpty());
}
