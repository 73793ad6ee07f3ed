/*
 * Checks which file an icon name leads to in a set of icon themes, and how that file is rendered
 * to a square PNG. IconTree writes a temporary tree with the themes Test, Parent and hicolor, and
 * hands out renderers that search it. The lookup table compares paths, while the rendering tests
 * decode the PNG and read single pixels. Where two files compete for a name, the one that must
 * lose is red. The Qt application has to exist before images are drawn, so the tree and the tests
 * without one call app() first.
 */
#include "KeyloomAgentCore/linux/IconThemeRenderer.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"
#include "KeyloomAgentCore/tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace keyloom {
namespace {

// A GUI application and not a core one, because the images and the rendering use Qt Gui.
QGuiApplication &app()
{
    return test::application<QGuiApplication>("IconThemeRendererTest");
}

using test::writeFile;

// A solid image, PNG unless said otherwise.
void writePng(const QString &path, int width, int height, QColor colour, const char *format = "PNG")
{
    // QImage::save creates no folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
    // calling test goes on.
    ASSERT_TRUE(image.save(path, format));
}

// The rectangle covers the whole view box, so at any size the picture is one solid colour and any
// pixel can be tested.
QByteArray svg(const char *fill)
{
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)"
                      R"(<rect width="16" height="16" fill=")") +
           fill + R"("/></svg>)";
}

// At the default 128 pixels the 48 and 256 folders are both off size and 64 at scale 2 fits
// exactly. The vector folder ends at 96, so its icon must win for being a vector, not for having a
// range that includes 128.
const QByteArray themeIndex = R"([Icon Theme]
Name=Test
Inherits=Parent
Directories=48x48/apps,256x256/apps,scalable/apps,64x64@2/apps

[48x48/apps]
Size=48
Type=Fixed

[256x256/apps]
Size=256
Type=Fixed

[scalable/apps]
Size=64
MinSize=8
MaxSize=96
Type=Scalable

[64x64@2/apps]
Size=64
Scale=2
Type=Fixed
)";

// Names no parent of its own, so a lookup that goes on to hicolor does so by the renderer's rule
// and not through Inherits.
const QByteArray parentIndex = R"([Icon Theme]
Name=Parent
Directories=128x128/apps

[128x128/apps]
Size=128
Type=Threshold
)";

const QByteArray hicolorIndex = R"([Icon Theme]
Name=Hicolor
Directories=128x128/apps,48x48/apps

[128x128/apps]
Size=128
Type=Threshold

[48x48/apps]
Size=48
Type=Threshold
)";

// Two icon roots (a user one and a system one) and a pixmaps folder.
struct IconTree {
    // Deletes the tree when it is destroyed, so the paths below are good only while the IconTree
    // lives.
    QTemporaryDir dir;
    QString user, system, pixmaps;

    IconTree()
    {
        app();
        user = dir.filePath(QStringLiteral("user/icons"));
        system = dir.filePath(QStringLiteral("system/icons"));
        pixmaps = dir.filePath(QStringLiteral("system/pixmaps"));
        writeFile(system + QStringLiteral("/Test/index.theme"), themeIndex);
        writeFile(system + QStringLiteral("/Parent/index.theme"), parentIndex);
        writeFile(system + QStringLiteral("/hicolor/index.theme"), hicolorIndex);

        // Only a small raster and a large one: the large one wins over upscaling.
        writePng(system + QStringLiteral("/Test/48x48/apps/two-sizes.png"), 48, 48, Qt::red);
        writePng(system + QStringLiteral("/Test/256x256/apps/two-sizes.png"), 256, 256, Qt::green);
        // A vector beats any raster of the wrong size.
        writePng(system + QStringLiteral("/Test/48x48/apps/vector.png"), 48, 48, Qt::red);
        writeFile(system + QStringLiteral("/Test/scalable/apps/vector.svg"), svg("blue"));
        // 64@2 is 128 pixels: an exact match.
        writePng(system + QStringLiteral("/Test/64x64@2/apps/scaled.png"), 128, 128, Qt::yellow);
        writePng(system + QStringLiteral("/Test/256x256/apps/scaled.png"), 256, 256, Qt::red);
        // The theme's icon hides the parent's; the parent's hides hicolor's.
        writePng(system + QStringLiteral("/Parent/128x128/apps/inherited.png"), 128, 128, Qt::cyan);
        writePng(system + QStringLiteral("/hicolor/128x128/apps/inherited.png"), 128, 128, Qt::red);
        writePng(system + QStringLiteral("/hicolor/48x48/apps/only-hicolor.png"), 48, 48, Qt::magenta);
        // A root without index.theme of its own takes the first root's, and comes first.
        writePng(user + QStringLiteral("/Test/48x48/apps/user-first.png"), 48, 48, Qt::white);
        writePng(system + QStringLiteral("/Test/48x48/apps/user-first.png"), 48, 48, Qt::red);
        // The pixmaps folder has no index and no size folders, so its files are found by name
        // alone. At 8 × 8 they are far below the asked size, yet they are taken because nothing
        // competes.
        writePng(pixmaps + QStringLiteral("/legacy.xpm"), 8, 8, Qt::black, "XPM");
        writePng(pixmaps + QStringLiteral("/legacy-png.png"), 8, 8, Qt::black);
    }

    // The user root stands before the system root. Both hold a 48 × 48 user-first.png, so this
    // order alone decides between them.
    IconThemeRenderer renderer(const QString &theme = QStringLiteral("Test")) const
    {
        return IconThemeRenderer(theme, {user, system}, {pixmaps});
    }
};

struct LookupCase {
    const char *icon;
    const char *expected; // relative to the tree; empty for none
};

void PrintTo(const LookupCase &c, std::ostream *out)
{
    *out << c.icon;
}

// The path-like names at the end lead to files that exist: Test/48x48/apps/vector joined to the
// system root, with .png added, would be a hit. They must give nothing all the same.
const LookupCase lookupCases[] = {
    {"two-sizes", "system/icons/Test/256x256/apps/two-sizes.png"},
    {"vector", "system/icons/Test/scalable/apps/vector.svg"},
    {"scaled", "system/icons/Test/64x64@2/apps/scaled.png"},
    {"inherited", "system/icons/Parent/128x128/apps/inherited.png"},
    {"only-hicolor", "system/icons/hicolor/48x48/apps/only-hicolor.png"},
    {"user-first", "user/icons/Test/48x48/apps/user-first.png"},
    {"legacy", "system/pixmaps/legacy.xpm"},
    {"legacy-png.png", "system/pixmaps/legacy-png.png"}, // a name with its extension
    {"vector.svg", "system/icons/Test/scalable/apps/vector.svg"},
    {"missing", ""},
    {"", ""},
    {"..", ""},
    {"../Test/48x48/apps/vector", ""}, // names are not paths
    {"Test/48x48/apps/vector", ""},
};

class IconThemeLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IconThemeLookup, FindsTheFileThatRendersBest)
{
    // Each row writes a tree of its own, so no row depends on another.
    const IconTree tree;
    const LookupCase &c = GetParam();
    const std::optional<QString> found = tree.renderer().iconFile(QString::fromUtf8(c.icon));
    if (!*c.expected)
        EXPECT_EQ(found, std::nullopt);
    else
        EXPECT_EQ(found, tree.dir.filePath(QString::fromUtf8(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Table, IconThemeLookup, ::testing::ValuesIn(lookupCases));

TEST(IconThemeRenderer, UnknownThemeFallsBackToHicolor)
{
    const IconTree tree;
    // Both Parent and hicolor have this icon. Getting hicolor's shows that an unknown theme brings
    // in neither Test nor Parent.
    EXPECT_EQ(tree.renderer(QStringLiteral("NoSuchTheme")).iconFile(QStringLiteral("inherited")),
              tree.system + QStringLiteral("/hicolor/128x128/apps/inherited.png"));
}

TEST(IconThemeRenderer, ThemesThatInheritEachOtherEnd)
{
    QTemporaryDir dir;
    app();
    writeFile(dir.filePath(QStringLiteral("A/index.theme")), "[Icon Theme]\nInherits=B\nDirectories=\n");
    // A leads to B, and B leads back to A and to itself. A search that did not remember the themes
    // it has visited would never return.
    writeFile(dir.filePath(QStringLiteral("B/index.theme")), "[Icon Theme]\nInherits=A,B\nDirectories=\n");
    const IconThemeRenderer renderer(QStringLiteral("A"), {dir.path()}, {dir.filePath(QStringLiteral("none"))});
    EXPECT_EQ(renderer.iconFile(QStringLiteral("anything")), std::nullopt);
}

// Without a PNG the result is a null image, whose size of 0 × 0 fails the size checks.
QImage decode(const std::optional<QByteArray> &png)
{
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

TEST(IconThemeRenderer, RendersSquarePngsOfTheAskedSize)
{
    const IconTree tree;
    const IconThemeRenderer renderer = tree.renderer();

    // A small raster, a vector and an absolute file path, all at 128 × 128.
    for (const QString &icon : {QStringLiteral("only-hicolor"), QStringLiteral("vector"),
                                tree.system + QStringLiteral("/Parent/128x128/apps/inherited.png")}) {
        SCOPED_TRACE(icon.toStdString());
        const std::optional<QByteArray> png = renderer.renderPng(icon);
        ASSERT_TRUE(png);
        // The hex escape ends at P, which is not a hex digit, so this compares the first four
        // bytes of the PNG signature.
        EXPECT_TRUE(png->startsWith("\x89PNG"));
        const QImage image = decode(png);
        EXPECT_EQ(image.size(), QSize(128, 128));
        // An image of the right size could still be blank; an opaque centre shows that the icon
        // was drawn.
        EXPECT_EQ(image.pixelColor(64, 64).alpha(), 255);
    }
    // This pixel is near the bottom left corner. A 16 × 16 drawing left unscaled in the middle
    // would not reach it, so blue here means the vector fills the square.
    EXPECT_EQ(decode(renderer.renderPng(QStringLiteral("vector"))).pixelColor(5, 120), QColor(Qt::blue));
    EXPECT_EQ(decode(renderer.renderPng(QStringLiteral("vector"), 32)).size(), QSize(32, 32));
    // The same icon gives the same bytes, so revisions stay put.
    EXPECT_EQ(renderer.renderPng(QStringLiteral("two-sizes")), renderer.renderPng(QStringLiteral("two-sizes")));
}

TEST(IconThemeRenderer, KeepsTheAspectOfOblongImages)
{
    QTemporaryDir dir;
    app();
    const QString file = dir.filePath(QStringLiteral("wide.png"));
    writePng(file, 200, 100, Qt::red);
    // 200 × 100 shrinks by 0.64 to 128 × 64, which leaves (128 - 64) / 2 = 32 clear rows above and
    // below. Rows 10 and 118 lie in those bands, row 64 in the image.
    const QImage image = decode(IconThemeRenderer::renderFilePng(file));
    ASSERT_EQ(image.size(), QSize(128, 128));
    EXPECT_EQ(image.pixelColor(64, 64), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(64, 10).alpha(), 0); // above the image: transparent
    EXPECT_EQ(image.pixelColor(64, 118).alpha(), 0);
}

TEST(IconThemeRenderer, NothingForFilesThatAreNotImages)
{
    QTemporaryDir dir;
    app();
    // Both files exist and have a fitting extension, so it is decoding their contents that must
    // fail.
    writeFile(dir.filePath(QStringLiteral("broken.png")), "not a png");
    writeFile(dir.filePath(QStringLiteral("broken.svg")), "<svg");
    const IconThemeRenderer renderer(QStringLiteral("hicolor"), {dir.path()}, {dir.path()});
    EXPECT_EQ(renderer.renderPng(dir.filePath(QStringLiteral("broken.png"))), std::nullopt);
    EXPECT_EQ(renderer.renderPng(dir.filePath(QStringLiteral("broken.svg"))), std::nullopt);
    EXPECT_EQ(renderer.renderPng(dir.filePath(QStringLiteral("absent.png"))), std::nullopt);
    EXPECT_EQ(renderer.renderPng(dir.path()), std::nullopt); // a folder
}

TEST(IconThemeRenderer, DefaultsFollowTheXdgFolders)
{
    const QStringList paths = IconThemeRenderer::defaultSearchPaths();
    // Stops the test here if the list is empty, because first() needs at least one element.
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QDir::homePath() + QStringLiteral("/.icons"));
    EXPECT_TRUE(paths.contains(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                               QStringLiteral("/icons")));
    // Only the ending is compared, as the data folders in front of it depend on the environment.
    for (const QString &path : IconThemeRenderer::defaultPixmapPaths())
        EXPECT_TRUE(path.endsWith(QStringLiteral("/pixmaps")));
}

} // namespace
} // namespace keyloom
