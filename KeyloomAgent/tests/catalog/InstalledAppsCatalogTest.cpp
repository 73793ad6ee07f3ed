/*
 * Checks how installed applications are found in desktop entry files, how their icons are loaded,
 * and how an accent colour is worked out from an icon. The fixture's tests write entries into a
 * temporary XDG tree through user() and system(), then scan it or load from it. Loading goes
 * through a resolver passed in by the test, which maps an application's id to the entry file whose
 * icon is used. The accent tests at the end need no files and feed small painted images straight
 * to the colour function.
 */
#include "KeyloomAgent/catalog/InstalledAppsCatalog.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/TemporaryXdgTree.h"
#include "KeyloomAgent/tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <cmath>

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::TemporaryXdgTree;

namespace {

// A complete application entry, with the given keys added to its only group. An empty argument
// leaves an entry without a Name.
QByteArray entry(const QByteArray &keys)
{
    return "[Desktop Entry]\nType=Application\nExec=true\n" + keys + "\n";
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList labels(const QList<AppBundleInfo> &apps)
{
    QStringList result;
    for (const AppBundleInfo &app : apps)
        result.append(app.label);
    return result;
}

// The pointer leads into the caller's list and is valid only as long as that list lives unchanged.
const AppBundleInfo *find(const QList<AppBundleInfo> &apps, const QString &bundleId)
{
    for (const AppBundleInfo &app : apps) {
        if (app.bundleId == bundleId)
            return &app;
    }
    return nullptr;
}

QImage solid(const QColor &colour, int size = 8)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A failed ASSERT in here leaves only this helper; the calling test runs on. The tolerances, half
// a degree and 0.005, leave room for colours stored in 8-bit steps of about 0.004.
void expectHsv(const std::optional<QColor> &colour, double hueDegrees, double saturation, double brightness)
{
    ASSERT_TRUE(colour.has_value());
    float h = 0, s = 0, v = 0, a = 0;
    colour->getHsvF(&h, &s, &v, &a);
    // Qt gives a colour without hue, such as grey, the hue -1; it is lifted to 0 so that grey can
    // be expected at 0 degrees.
    EXPECT_NEAR(std::max(h, 0.0f) * 360.0, hueDegrees, 0.5);
    EXPECT_NEAR(s, saturation, 0.005);
    EXPECT_NEAR(v, brightness, 0.005);
    EXPECT_FLOAT_EQ(a, 1.0f);
}

// Each test gets a fixture of its own, so the entries one test writes are not in the tree of the
// next.
class InstalledAppsCatalogTest : public ::testing::Test {
protected:
    InstalledAppsCatalogTest() { keyloom::testing::ensureTestApplication(); }

    // Writes an entry into the user's folder, which is searched before the system ones. The
    // returned path can serve as a resolver's answer.
    QString user(const char *fileName, const QByteArray &content)
    {
        return TemporaryXdgTree::writeFile(m_xdg.applicationsIn(m_xdg.dataHome()) + "/" + fileName, content);
    }
    // A lower index is searched earlier, so an entry at 0 hides one of the same file name at 1.
    QString system(int index, const char *fileName, const QByteArray &content)
    {
        return TemporaryXdgTree::writeFile(m_xdg.applicationsIn(m_xdg.dataDir(index)) + "/" + fileName, content);
    }

    TemporaryXdgTree m_xdg;
};

} // namespace

TEST_F(InstalledAppsCatalogTest, FoldersFollowXdgOrder)
{
    EXPECT_EQ(InstalledAppsCatalog::applicationFolders(),
              (QStringList{m_xdg.dataHome() + "/applications", m_xdg.dataDir(0) + "/applications",
                           m_xdg.dataDir(1) + "/applications"}));
}

TEST_F(InstalledAppsCatalogTest, LabelsAndIconNames)
{
    // An optional keeps a variable that was unset apart from one that was set but empty, so that
    // either state can be put back.
    const std::optional<QByteArray> savedLanguage =
        qEnvironmentVariableIsSet("LANGUAGE") ? std::optional<QByteArray>(qgetenv("LANGUAGE")) : std::nullopt;
    qputenv("LANGUAGE", "de");
    user("org.example.Plain.desktop", entry("Name=Three Word Label"));
    user("org.example.Localized.desktop", entry("Name=Files\nName[de]=Dateien"));
    // Without a Name that applies, here and in the French-only entry, the id serves as the label.
    user("org.example.NoName.desktop", entry(""));
    user("org.example.OnlyFrench.desktop", entry("Name[fr]=Fichiers"));
    // A Name that is present but empty is kept as an empty label and does not fall back to the id.
    user("org.example.Empty.desktop", entry("Name="));
    // The file holds a backslash and a "t", which the key file format reads as one tab. The tab
    // then survives in the icon name, while the space is dropped.
    user("org.example.Tab.desktop", entry("Name=Tab\\tApp Two"));
    const QList<AppBundleInfo> apps = InstalledAppsCatalog::scanApplicationFolders();
    // Restored before the first assertion, since a failing ASSERT would leave the test and keep
    // German set for the tests after it.
    if (savedLanguage)
        qputenv("LANGUAGE", *savedLanguage);
    else
        qunsetenv("LANGUAGE");

    const struct {
        const char *id;
        QString label;
        QString iconName;
    } rows[] = {
        {"org.example.Plain", "Three Word Label", "threewordlabel"},
        {"org.example.Localized", "Dateien", "dateien"},
        {"org.example.NoName", "org.example.NoName", "org.example.noname"},
        {"org.example.OnlyFrench", "org.example.OnlyFrench", "org.example.onlyfrench"},
        {"org.example.Empty", "", ""},
        {"org.example.Tab", "Tab\tApp Two", "tab\tapptwo"},
    };
    // Catches an extra entry, which the lookups by id below would not notice.
    EXPECT_EQ(apps.size(), qsizetype(std::size(rows)));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        const AppBundleInfo *app = find(apps, QString::fromLatin1(row.id));
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->label, row.label);
        // For the empty label the icon name must be present and empty, which is not the same as
        // having none.
        EXPECT_EQ(app->iconName, std::optional<QString>(row.iconName));
    }
}

TEST_F(InstalledAppsCatalogTest, OnlyEntriesTheMenuShows)
{
    // The one entry that must survive. The others each have a reason to be left out, and their
    // labels name it, so a wrong one is easy to tell from the failure message.
    user("org.example.Shown.desktop", entry("Name=Shown"));
    user("org.example.NoDisplay.desktop", entry("Name=NoDisplay\nNoDisplay=true"));
    user("org.example.Hidden.desktop", entry("Name=Hidden\nHidden=true"));
    user("org.example.TryExec.desktop", entry("Name=TryExec\nTryExec=/nonexistent/keyloom-test-program"));
    user("org.example.Elsewhere.desktop", entry("Name=Elsewhere\nOnlyShowIn=NoSuchDesktop;"));
    user("org.example.Link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=file:///\n");
    user("org.example.Broken.desktop", "not a key file");
    user(".org.example.Dot.desktop", entry("Name=Dot"));
    // The suffix is matched with case: ".DESKTOP" does not count.
    user("org.example.Caps.DESKTOP", entry("Name=Caps"));
    user("org.example.Text.txt", entry("Name=Text"));
    // Subfolders are not searched.
    user("sub/org.example.Deep.desktop", entry("Name=Deep"));
    // A copy that the user hid hides the system's copy too.
    user("org.example.Masked.desktop", entry("Name=Masked\nNoDisplay=true"));
    system(0, "org.example.Masked.desktop", entry("Name=Masked"));

    EXPECT_EQ(labels(InstalledAppsCatalog::scanApplicationFolders()), QStringList{"Shown"});
}

TEST_F(InstalledAppsCatalogTest, FirstFolderWinsAndLabelsSortWithoutCase)
{
    user("org.example.Both.desktop", entry("Name=User Copy"));
    system(0, "org.example.Both.desktop", entry("Name=System Copy"));
    // Both system folders hold this file name; the first one wins, so the label is "alpha" and
    // "Other" must not appear.
    system(0, "org.example.Sys.desktop", entry("Name=alpha"));
    system(1, "org.example.Sys.desktop", entry("Name=Other"));
    system(1, "org.example.Zeta.desktop", entry("Name=zeta"));
    system(0, "org.example.Beta.desktop", entry("Name=Beta"));
    // Equal labels keep their scan order: the user folder first, then by file name.
    system(0, "org.example.SameA.desktop", entry("Name=Same"));
    // Its file name sorts after SameA, yet it comes first among the equal labels because it lies
    // in the user folder.
    user("org.example.SameZ.desktop", entry("Name=Same"));
    system(1, "org.example.SameB.desktop", entry("Name=same"));

    const QList<AppBundleInfo> apps = InstalledAppsCatalog::scanApplicationFolders();
    // Comparing by character code would put "Beta" before "alpha" and "same" after "User Copy".
    EXPECT_EQ(labels(apps), (QStringList{"alpha", "Beta", "Same", "Same", "same", "User Copy", "zeta"}));
    EXPECT_EQ(apps[2].bundleId, QStringLiteral("org.example.SameZ"));
    EXPECT_EQ(apps[3].bundleId, QStringLiteral("org.example.SameA"));
    EXPECT_EQ(apps[4].bundleId, QStringLiteral("org.example.SameB"));
}

TEST_F(InstalledAppsCatalogTest, LoadsIconsFromTheResolvedEntries)
{
    const QString iconFolder = m_xdg.root() + "/icons";
    QDir().mkpath(iconFolder);
    const QString blueFile = iconFolder + "/blue.png";
    ASSERT_TRUE(solid(QColor(51, 102, 204), 32).save(blueFile));
    // A themed icon in hicolor under $XDG_DATA_HOME, and one without any Icon key.
    TemporaryXdgTree::writeFile(m_xdg.dataHome() + "/icons/hicolor/index.theme",
                                "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n"
                                "[48x48/apps]\nSize=48\nType=Fixed\n\n[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    // Saving an image does not create missing folders.
    QDir().mkpath(m_xdg.dataHome() + "/icons/hicolor/48x48/apps");
    ASSERT_TRUE(solid(QColor(255, 0, 0), 48).save(m_xdg.dataHome() + "/icons/hicolor/48x48/apps/keyloom-test-red.png"));

    const QString absolute = user("org.example.Absolute.desktop", entry("Name=Absolute\nIcon=" + blueFile.toUtf8()));
    const QString themed = user("org.example.Themed.desktop", entry("Name=Themed\nIcon=keyloom-test-red"));
    const QString plain = user("org.example.Plain.desktop", entry("Name=Plain"));
    // Has a usable icon, but the resolver does not know its id. It must be missing from the
    // result, which leaves three applications.
    user("org.example.Unresolved.desktop", entry("Name=Unresolved\nIcon=" + blueFile.toUtf8()));

    const QMap<QString, QString> locations{
        {"org.example.Absolute", absolute},
        // The resolver may name another entry: its icon is the one shown.
        {"org.example.Themed", absolute},
        {"org.example.Plain", plain},
    };
    QThread *resolverThread = nullptr;
    const QList<InstalledApp> apps = await(InstalledAppsCatalog::loadInstalledApps(
        [&locations, &resolverThread](const QString &bundleId) -> std::optional<QString> {
            // Noted to show that the resolver runs off the calling thread. The lambda refers to
            // locals of this test, which outlive it because await() is called in the same scope.
            resolverThread = QThread::currentThread();
            if (!locations.contains(bundleId))
                return std::nullopt;
            return locations.value(bundleId);
        }));
    EXPECT_NE(resolverThread, QThread::currentThread());

    // An ASSERT, because the lines below index the list. The order is by label: Absolute, Plain,
    // Themed.
    ASSERT_EQ(apps.size(), 3);
    EXPECT_EQ(apps[0].bundleId, QStringLiteral("org.example.Absolute"));
    EXPECT_EQ(apps[0].label, QStringLiteral("Absolute"));
    EXPECT_EQ(apps[0].iconName, std::optional<QString>("absolute"));
    // The source is 32 pixels wide and the themed one further down 48; both come out at 64.
    EXPECT_EQ(apps[0].icon.size(), QSize(64, 64));
    // For (51, 102, 204) the brightness is 204/255 = 0.8, the saturation (204 - 51)/204 = 0.75,
    // and the hue 240 - 60 * 51/153 = 220.
    expectHsv(apps[0].accent, 220, 0.75, 0.8);

    EXPECT_EQ(apps[2].bundleId, QStringLiteral("org.example.Themed"));
    // Blue rather than the red of its own Icon key, since the resolver pointed this id at the
    // other entry.
    expectHsv(apps[2].accent, 220, 0.75, 0.8);

    EXPECT_EQ(apps[1].bundleId, QStringLiteral("org.example.Plain"));
    // An entry without an icon is still listed and gets the default accent.
    EXPECT_EQ(apps[1].accent, InstalledAppsCatalog::defaultAccent());

    // The themed entry's own icon, through the theme.
    const QList<InstalledApp> themedOnly = await(InstalledAppsCatalog::loadInstalledApps(
        [&themed](const QString &bundleId) -> std::optional<QString> {
            if (bundleId == QStringLiteral("org.example.Themed"))
                return themed;
            return std::nullopt;
        }));
    ASSERT_EQ(themedOnly.size(), 1);
    EXPECT_EQ(themedOnly[0].icon.size(), QSize(64, 64));
    EXPECT_EQ(themedOnly[0].icon.pixelColor(32, 32), QColor(255, 0, 0));
    expectHsv(themedOnly[0].accent, 0, 1, 1);
}

TEST(AccentColorTest, WeightedMeanWithFloors)
{
    keyloom::testing::ensureTestApplication();
    // Neither a null image nor one with only transparent pixels has a pixel to count, so there is
    // no colour.
    EXPECT_FALSE(InstalledAppsCatalog::accentColor(QImage()).has_value());
    EXPECT_FALSE(InstalledAppsCatalog::accentColor(solid(Qt::transparent)).has_value());
    // 127/255 is not above half opaque; 128/255 is.
    EXPECT_FALSE(InstalledAppsCatalog::accentColor(solid(QColor(255, 0, 0, 127))).has_value());
    expectHsv(InstalledAppsCatalog::accentColor(solid(QColor(255, 0, 0, 128))), 0, 1, 1);
    // Premultiplied pixels are divided by their alpha.
    expectHsv(InstalledAppsCatalog::accentColor(solid(QColor(0, 0, 255, 200))), 240, 1, 1);
    // Grey: hue 0, and both floors.
    expectHsv(InstalledAppsCatalog::accentColor(solid(QColor(128, 128, 128))), 0, 0.55, 0.75);
    // Saturation and brightness lie above the floors of 0.55 and 0.75 and come through unchanged.
    expectHsv(InstalledAppsCatalog::accentColor(solid(QColor(51, 102, 204), 64)), 220, 0.75, 0.8);

    // Half pure red (weight 1.15), half grey 0.5 (weight 0.15): the colour dominates.
    QImage halves = solid(QColor(255, 0, 0));
    {
        // The block ends the painter before the image is read.
        QPainter painter(&halves);
        painter.fillRect(4, 0, 4, 8, QColor(128, 128, 128));
    }
    const double grey = 128.0 / 255.0;
    // Both halves have the same number of pixels, so their weights add up to 1.3. Red becomes
    // (1.15 + 0.075)/1.3, about 0.943, and green and blue 0.075/1.3, about 0.058. That gives hue 0
    // and a saturation of about 0.939, where a plain mean would give about 0.67.
    const double red = (1.15 + 0.15 * grey) / 1.3;
    const double other = 0.15 * grey / 1.3;
    expectHsv(InstalledAppsCatalog::accentColor(halves), 0, (red - other) / red, red);

    EXPECT_EQ(InstalledAppsCatalog::defaultAccent(), QColor::fromRgbF(0.43f, 0.91f, 0.96f));
}
