// The deck editor's window as "Edit Deck…" opens it: one window, centred on the screen under the pointer
// (two offscreen screens), every way of closing it, a fresh editor after a close, and the window's
// Save, Reset and category buttons against the real deck store on a temporary folder.
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/editor/DeckEditorController.h"
#include "KeyloomAgent/editor/DeckEditorWindowPresenter.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"
#include "KeyloomAgent/tests/editor/QuickSceneSupport.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"
#include "KeyloomAgent/tests/support/TestApplication.h"

#include "KeyloomUI/DesktopAppearance.h"
#include "KeyloomUI/GlassDeckTileView.h"

#include "protocol/DeckTemplateFilter.h"
#include "protocol/DeckTemplates.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <qcoro/qcorosignal.h>

#include <memory>

// Drives the editor's real QML window with mouse clicks and key presses on Qt's offscreen
// platform, then checks the scene, the controller and the decks file. A click on Save or Reset
// runs from the scene through the controller to the deck store and on to a push hook, which the
// test answers through a gate it can hold shut. The fixture gives each test its own folder, store
// and presenter, while the application object and its three screens are set up once for the suite.
// Messages Qt logs during a test are gathered, and any that remain after filtering fail it in
// TearDown.
Q_IMPORT_QML_PLUGIN(KeyloomEditorPlugin)

using namespace keyloom;
using keyloom::testing::FakeWorkspace;

namespace {

// Two screens side by side, the left one primary; the right one smaller, so a window centred on the
// wrong one is easy to tell.
const QRect leftScreen(0, 0, 1600, 1000);
// The centres are (800, 500) and (2300, 450), far more apart than the one pixel expectCentredOn
// allows.
const QRect rightScreen(1600, 0, 1400, 900);
// A laptop's screen, lower than the editor's content.
const QRect smallScreen(3000, 0, 1280, 720);

// Qt's message handler is a plain function with no object attached, so the fixture reaches it
// through these globals. While the list pointer is null, messages are passed on and not noted.
QtMessageHandler previousHandler = nullptr;
QStringList *warnings = nullptr;

void noteWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The offscreen platform cannot stack windows nor pass size limits on; it says so each time.
    const bool platformLimit = message == QLatin1String("This plugin does not support raise()") ||
                               message == QLatin1String("This plugin does not support propagateSizeHints()");
    if (warnings && type >= QtWarningMsg && !platformLimit)
        warnings->append(message);
    // Every message goes on to the earlier handler, noted or not, so the test's output still shows
    // it.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Holds a push until the test lets it go, then reports how many phones it reached.
class PushGate : public QObject {
    Q_OBJECT

public:
    // Read when the push ends, not when it starts, so a test may set it while a push is held.
    int reached = 0;
    bool holds = false;
    int pushes = 0;

    // The returned function keeps a pointer to this gate, so the gate has to outlive whoever may
    // still call it.
    DeckEditorController::PushDecks hook()
    {
        return [this] { return push(); };
    }

    // Wakes the pushes waiting at this moment. A signal is not remembered, so a release before the
    // push has begun to wait does nothing for it; tests wait for the count first.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<int> push()
    {
        // Counted before the wait, so a test can see that a held push has begun while its result
        // is still open.
        ++pushes;
        // With the gate open there is no wait and the count of phones is returned straight away.
        if (holds)
            co_await qCoro(this, &PushGate::released);
        co_return reached;
    }
};

class DeckEditorPresenterTest : public ::testing::Test {
protected:
    // Runs once, since a process has one application object and that object fixes the platform and
    // its screens. The steps before its creation cannot be moved behind it.
    static void SetUpTestSuite()
    {
        // Static, so the folder with the screen description lasts until the process ends instead
        // of vanishing when this function returns.
        static QTemporaryDir config;
        // Logical and base density are equal and the pixel ratio is 1, so no scaling comes in and
        // sizes in the checks are the same as on the screens.
        const QJsonArray screens{
            QJsonObject{{"name", "Left"}, {"x", leftScreen.x()}, {"y", leftScreen.y()},
                        {"width", leftScreen.width()}, {"height", leftScreen.height()}, {"logicalDpi", 96},
                        {"logicalBaseDpi", 96}, {"dpr", 1}},
            QJsonObject{{"name", "Right"}, {"x", rightScreen.x()}, {"y", rightScreen.y()},
                        {"width", rightScreen.width()}, {"height", rightScreen.height()}, {"logicalDpi", 96},
                        {"logicalBaseDpi", 96}, {"dpr", 1}},
            QJsonObject{{"name", "Small"}, {"x", smallScreen.x()}, {"y", smallScreen.y()},
                        {"width", smallScreen.width()}, {"height", smallScreen.height()}, {"logicalDpi", 96},
                        {"logicalBaseDpi", 96}, {"dpr", 1}}};
        QFile file(config.filePath("screens.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"screens", screens}}).toJson());
        file.close();
        // The platform variable is read when the application is constructed; with one already
        // running, the screen file would be ignored.
        ASSERT_FALSE(QCoreApplication::instance());
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
        // Software rendering needs no graphics hardware, and the choice has to be made before the
        // first Quick window exists.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        keyloom::testing::ensureTestApplication();
        // Tests close the last window and open another in the same process; the default would ask
        // the application to quit at the first close.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // A fixed style keeps control sizes independent of the desktop the tests run on. It must
        // be set before any QML that uses Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    // Prepares the folder before the test body runs: a decks file with one key per deck, volume up
    // for streaming and mute for gaming, so a test can tell which deck was loaded, and a
    // stand-alone Shortcuts tool.
    DeckEditorPresenterTest()
    {
        // The Gaming template's applications are installed, so a reset has keys to write.
        QSet<QString> installed;
        for (const DeckTile &tile : DeckTemplates::gaming().tiles)
            installed.insert(tile.bundleId);
        // Kept so the reset test can work out the expected keys from the same set the workspace
        // reports.
        m_installed = installed;
        m_workspace.setInstalled(installed);
        writeDecks(keyloom::testing::deckOf({DeckTile::actionTile(1, BuiltinAction::volumeUp)},
                                            DeckCategoryID::streaming, QStringLiteral("Stream")),
                   keyloom::testing::deckOf({DeckTile::actionTile(1, BuiltinAction::volumeMute)},
                                            DeckCategoryID::gaming, QStringLiteral("My Games")));
        // A Shortcuts tool that knows none.
        m_tool = m_dir.filePath("shortcuts-tool");
        QFile tool(m_tool);
        // GoogleTest's ASSERT macros return from the function, which a constructor does not allow,
        // so this is an EXPECT.
        EXPECT_TRUE(tool.open(QIODevice::WriteOnly));
        // Ends successfully and prints nothing, which the editor reads as an empty list; present()
        // waits for exactly that state.
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(m_tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void SetUp() override
    {
        // Proves the screen file was read; with another set of screens the position checks would
        // mean nothing.
        ASSERT_EQ(QGuiApplication::screens().size(), 3);
        // The shared pointer refers to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        DesktopAppearance::setShared(&m_appearance);
        previousHandler = qInstallMessageHandler(noteWarnings);
        warnings = &m_warnings;
    }

    // The order counts. The presenter goes first, while the store and gate it was given still
    // exist; the short wait runs the event loop for deletions put off until later; background work
    // ends before the shared appearance is withdrawn. The messages are checked last, so what
    // closing the window logs is included.
    void TearDown() override
    {
        m_presenter.reset();
        QTest::qWait(50);
        GlassDeckTileView::waitForBackgroundFaces();
        DesktopAppearance::setShared(nullptr);
        warnings = nullptr;
        qInstallMessageHandler(previousHandler);
        EXPECT_EQ(m_warnings, QStringList());
    }

    // Writes the file directly, without the store, replacing what was there.
    void writeDecks(const DeckTemplate &streaming, const DeckTemplate &gaming)
    {
        QFile file(m_decksPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"decks", QJsonArray{streaming.toJson(), gaming.toJson()}},
                                             {"version", 1}})
                       .toJson(QJsonDocument::Compact));
    }

    // Reads the file itself and not the store, so the checks are about what reached the disk. An
    // unknown id fails the test without stopping it and gives back an empty deck, since the caller
    // needs a value.
    DeckTemplate storedDeck(const QString &id) const
    {
        QFile file(m_decksPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QJsonValue deck : QJsonDocument::fromJson(file.readAll()).object().value("decks").toArray()) {
            if (deck.toObject().value("id").toString() == id)
                return DeckTemplate::fromJson(deck);
        }
        ADD_FAILURE() << "no deck " << id.toStdString();
        return DeckTemplate(id, QString(), {});
    }

    // "Edit Deck…" with the pointer at `pointer`; waits for the editor to show its deck.
    void present(QPoint pointer = leftScreen.center())
    {
        // Comes before present(), as the screen is chosen by where the pointer is at that moment.
        QCursor::setPos(pointer);
        DeckEditorOptions options;
        options.shortcutsExecutable = m_tool;
        m_presenter->present(m_store, m_workspace.client(), m_gate.hook(), options);
        // A failed ASSERT leaves just this helper and the calling test goes on, so the first
        // reported failure is the one to look at.
        ASSERT_TRUE(window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        // The tool runs in its own process. Waiting for its answer keeps a late result from
        // changing the scene in the middle of a test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->shortcutsLoadState() == QLatin1String("empty"); }));
        settle();
    }

    // The window and its controller are both null once the window has closed, and a later opening
    // makes new ones, so tests ask again instead of keeping a pointer across a close.
    QQuickView *window() const { return m_presenter->window(); }
    DeckEditorController *controller() const { return m_presenter->controller(); }

    void settle() { keyloom::testing::settleScene(); }

    QQuickItem *item(const QString &name, QQuickItem *from = nullptr) const
    {
        return keyloom::testing::findItem(from ? from : window()->rootObject(), name);
    }

    bool shows(const QString &name) const
    {
        // An item that does not exist counts as not shown. Visibility in Qt Quick includes the
        // parents, so an item within a hidden parent is not shown either.
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    // Sends a real mouse click to the window at the item's centre in scene coordinates: an item of
    // 100 by 40 at (20, 10) is clicked at (70, 30). Something covering the button would take the
    // click, as it would for a user.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    // Saved to KEYLOOM_EDITOR_GRAB_DIR when set, to look at.
    void grab(const QString &name)
    {
        settle();
        // With the variable unset or empty no picture is taken; the scene has still been settled.
        if (const QString folder = qEnvironmentVariable("KEYLOOM_EDITOR_GRAB_DIR"); !folder.isEmpty())
            window()->grabWindow().save(QDir(folder).filePath(QStringLiteral("editor-%1.png").arg(name)));
    }

    // Every part inside the window, and the phone under the header.
    void expectLaidOutWithin(const QWindow &window) const
    {
        // Scene coordinates start at the window's top left corner, so the window's position on the
        // screen plays no part. The items are looked up in the presenter's current window, which
        // must be the one passed in.
        const QRectF shown(QPointF(), window.size());
        for (const char *name : {"header", "phonePreview", "resetButton", "saveButton", "libraryColumn", "liveHint"}) {
            QQuickItem *part = item(QString::fromLatin1(name));
            ASSERT_TRUE(part) << name;
            EXPECT_TRUE(shown.contains(part->mapRectToScene(part->boundingRect()))) << name;
        }
        QQuickItem *header = item(QStringLiteral("header"));
        QQuickItem *preview = item(QStringLiteral("phonePreview"));
        EXPECT_GE(preview->mapToScene(QPointF()).y(), header->mapToScene(QPointF(0, header->height())).y());
    }

    static void expectCentredOn(const QWindow &window, const QRect &screen)
    {
        // QRectF gives the true middle, while the integer QRect rounds: a width of 1600 has its
        // centre at 800 here but at 799 there. A window of odd width cannot sit exactly in the
        // middle of an even screen, hence the tolerance of one pixel.
        const QPointF centre = QRectF(window.frameGeometry()).center();
        const QPointF expected = QRectF(screen).center();
        EXPECT_LE(std::abs(centre.x() - expected.x()), 1.0) << centre.x() << " vs " << expected.x();
        EXPECT_LE(std::abs(centre.y() - expected.y()), 1.0) << centre.y() << " vs " << expected.y();
    }

    // Members are built in this order, and the order is needed: the path comes from the folder,
    // the store from the path. The presenter is last, so it is the first to be destroyed.
    QTemporaryDir m_dir;
    QString m_decksPath = m_dir.filePath("decks.json");
    QString m_tool;
    QSet<QString> m_installed;
    FakeWorkspace m_workspace;
    DeckStore m_store{m_decksPath};
    PushGate m_gate;
    DesktopAppearance m_appearance;
    QStringList m_warnings;
    std::unique_ptr<DeckEditorWindowPresenter> m_presenter = std::make_unique<DeckEditorWindowPresenter>();
};

} // namespace

TEST_F(DeckEditorPresenterTest, OneWindowCentredOnThePointersScreenKeepingItsEditsAndSize)
{
    // Away from the screen's middle but still on it, so a window placed at the pointer would fail
    // the check on its centre.
    present(rightScreen.center() + QPoint(300, 200));
    QQuickView *first = window();
    EXPECT_EQ(first->title(), QStringLiteral("Edit Deck"));
    // As wide as asked for; as high as the content needs, at least as asked for, so nothing is cut off.
    EXPECT_EQ(first->width(), DeckEditorWindowPresenter::windowSize.width());
    EXPECT_GE(first->height(), DeckEditorWindowPresenter::windowSize.height());
    EXPECT_EQ(first->minimumSize(), DeckEditorWindowPresenter::minimumSize);
    expectLaidOutWithin(*first);
    // The preview's full height, which it gets where the screen has room for it.
    EXPECT_EQ(item(QStringLiteral("phonePreview"))->height(), 700);
    expectCentredOn(*first, rightScreen);
    EXPECT_EQ(first->screen()->name(), QStringLiteral("Right"));
    grab(QStringLiteral("streaming"));

    // Again, with the pointer on the other screen: the same window and editor, edits kept, moved only.
    controller()->setDeckName(QStringLiteral("Edited"));
    // Unlike the size the window opened with, so a second present() that set the size again would
    // be noticed.
    const QSize resized = first->size() + QSize(80, 20);
    first->resize(resized);
    present(leftScreen.topLeft() + QPoint(20, 20));
    EXPECT_EQ(window(), first);
    EXPECT_EQ(controller()->deckName(), QStringLiteral("Edited"));
    EXPECT_EQ(first->size(), resized);
    expectCentredOn(*first, leftScreen);

    // A pointer outside every screen: the window's own screen, not the primary one.
    present(rightScreen.center());
    // The window has to be on the right screen first; on the primary left one, the next check
    // could not tell its own screen from the primary.
    ASSERT_EQ(first->screen()->name(), QStringLiteral("Right"));
    present(QPoint(-4000, -4000));
    expectCentredOn(*first, rightScreen);
}

// Here 720 pixels have to hold a preview that wants 700 together with the header and the buttons,
// so the preview gives up height and the window still fits.
TEST_F(DeckEditorPresenterTest, OnALowScreenTheWindowFitsItAndThePhoneIsShorter)
{
    present(smallScreen.center());
    QQuickView *window = this->window();
    ASSERT_EQ(window->screen()->name(), QStringLiteral("Small"));
    EXPECT_LE(window->frameGeometry().height(), smallScreen.height());
    expectCentredOn(*window, smallScreen);
    expectLaidOutWithin(*window);
    // Shorter, as wide as ever; its grid still reaches every slot by scrolling.
    QQuickItem *preview = item(QStringLiteral("phonePreview"));
    EXPECT_LT(preview->height(), 700);
    EXPECT_EQ(preview->width(), 356);
    QQuickItem *grid = item(QStringLiteral("previewGrid"));
    ASSERT_TRUE(grid);
    // Content taller than the visible part is what makes the grid scroll; equal heights would mean
    // it was squeezed or cut off.
    EXPECT_GT(grid->property("contentHeight").toReal(), grid->height());
    grab(QStringLiteral("small-screen"));
}

TEST_F(DeckEditorPresenterTest, EveryWayOfClosingForgetsTheWindowAndTheNextOpeningIsFresh)
{
    // The save has to stay last. It stores the gaming deck under the name Unsaved name, so a round
    // after it would wait in vain for My Games. The functions ask for the window when they run,
    // since each round has a new one.
    const struct {
        const char *how;
        std::function<void()> close;
    } ways[] = {
        {"Cancel", [this] { click(QStringLiteral("cancelButton")); }},
        {"Escape", [this] { QTest::keyClick(window(), Qt::Key_Escape); }},
        // What the window manager's close button ends in: the platform window's close request.
        {"the close button", [this] { window()->close(); }},
        {"a save that reached a phone",
         [this] {
             m_gate.reached = 1;
             click(QStringLiteral("saveButton"));
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        m_gate.reached = 0;
        present();
        // Edited every way the editor keeps state: the next one must show none of it.
        click(QStringLiteral("category_gaming"));
        // The deck arrives some time after the click. A name set before that would be replaced by
        // the loaded one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->deckName() == QLatin1String("My Games"); }));
        controller()->setDeckName(QStringLiteral("Unsaved name"));
        controller()->selectTab(QStringLiteral("actions"));
        controller()->setSearchText(QStringLiteral("vol"));

        // Watches the presenter, which outlives the window, and starts before the close so the
        // signal cannot be missed.
        QSignalSpy closed(m_presenter.get(), &DeckEditorWindowPresenter::windowClosed);
        // Turns null by itself when the window is deleted, which makes the deletion visible below.
        QPointer<QQuickView> old = window();
        way.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }));
        EXPECT_FALSE(m_presenter->window());
        EXPECT_FALSE(m_presenter->controller());
        // The closed window is dropped, not kept hidden.
        ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }));

        present();
        EXPECT_EQ(controller()->selectedCategory(), QStringLiteral("streaming"));
        EXPECT_EQ(controller()->deckName(), QStringLiteral("Stream"));
        EXPECT_EQ(controller()->libraryTab(), QStringLiteral("apps"));
        EXPECT_EQ(controller()->searchText(), QString());
        EXPECT_FALSE(controller()->hasUnsavedChanges());
        click(QStringLiteral("cancelButton"));
        // Leaves no window behind; otherwise the next round would get this one back instead of a
        // new one.
        ASSERT_FALSE(m_presenter->window());
    }
}

// The gate reaches 0 phones unless told otherwise, which is the case here: the deck is stored but
// the window stays open.
TEST_F(DeckEditorPresenterTest, ReturnSavesAndWithoutAPhoneTheWindowStaysWithTheInfoLine)
{
    present();
    EXPECT_TRUE(shows(QStringLiteral("liveHint")));
    // The spaces around the name are deliberate: the file must hold it without them.
    controller()->setDeckName(QStringLiteral("  Evening show "));
    QQuickView *open = window();
    // Return saves, also from the name field.
    click(QStringLiteral("deckNameField"));
    ASSERT_TRUE(item(QStringLiteral("deckNameField"))->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_Return);
    // Both conditions are needed: not saving is also true before the save has begun, and the push
    // is counted while the save is still under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller()->isSaving() && m_gate.pushes == 1; }));
    settle();

    EXPECT_EQ(window(), open);
    EXPECT_TRUE(shows(QStringLiteral("infoLine")));
    EXPECT_FALSE(shows(QStringLiteral("liveHint")));
    EXPECT_EQ(item(QStringLiteral("infoLine"))->property("text").toString(),
              QStringLiteral("Saved on this computer — connect iPhone to update."));
    EXPECT_EQ(storedDeck(QStringLiteral("streaming")).name, QStringLiteral("Evening show"));
    EXPECT_EQ(item(QStringLiteral("saveButton"))->property("text").toString(), QStringLiteral("Save to iPhone"));
    grab(QStringLiteral("saved-without-phone"));
}

// Closes the window while its push is held, opens a second editor and then lets the push end. A
// result of one phone closes the editor it belongs to, so this shows that the late answer does not
// reach the newer window.
TEST_F(DeckEditorPresenterTest, ASaveThatEndsAfterTheWindowClosedTouchesNoWindow)
{
    m_gate.holds = true;
    m_gate.reached = 1;
    present();
    controller()->setDeckName(QStringLiteral("Late"));
    click(QStringLiteral("saveButton"));
    // From here the save is known to be waiting in the gate, so the button's text and disabled
    // state can be checked without a race.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.pushes == 1; }));
    EXPECT_EQ(item(QStringLiteral("saveButton"))->property("text").toString(), QStringLiteral("Saving…"));
    EXPECT_FALSE(item(QStringLiteral("saveButton"))->isEnabled());

    window()->close();
    ASSERT_FALSE(m_presenter->window());
    present();
    QQuickView *next = window();
    m_gate.release();
    settle();
    // The first editor's save reached a phone, but its window is gone: the new one stays.
    EXPECT_EQ(window(), next);
    // The deck is written before the push starts, so closing the window during the push loses
    // nothing.
    EXPECT_EQ(storedDeck(QStringLiteral("streaming")).name, QStringLiteral("Late"));
}

TEST_F(DeckEditorPresenterTest, ResetWritesTheTemplateAndTheCategoryButtonsReload)
{
    present();
    EXPECT_FALSE(shows(QStringLiteral("gamingCaption")));
    EXPECT_EQ(item(QStringLiteral("resetButton"))->property("text").toString(),
              QStringLiteral("Reset to Streaming defaults"));

    click(QStringLiteral("category_gaming"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->deckName() == QLatin1String("My Games"); }));
    settle();
    EXPECT_EQ(controller()->selectedCategory(), QStringLiteral("gaming"));
    // Read from the controller's state to show that the keys changed along with the name.
    EXPECT_EQ(keyloom::testing::keysOf(controller()->state().tiles()),
              keyloom::testing::keysOf({DeckTile::actionTile(1, BuiltinAction::volumeMute)}));
    EXPECT_TRUE(shows(QStringLiteral("gamingCaption")));
    EXPECT_EQ(item(QStringLiteral("resetButton"))->property("text").toString(),
              QStringLiteral("Reset to Gaming defaults"));
    grab(QStringLiteral("gaming"));

    click(QStringLiteral("resetButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.pushes == 1 && !controller()->isSaving(); }));
    // Read back from the file, so the reset is checked as stored and not just as shown.
    const DeckTemplate reset = storedDeck(QStringLiteral("gaming"));
    const DeckTemplate builtIn = DeckTemplates::gaming();
    EXPECT_EQ(reset.name, builtIn.name);
    const QList<DeckTile> expected = DeckTemplateFilter::filterInstalled(builtIn, m_installed);
    // Two empty lists would compare equal, so this makes sure there are keys to compare.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(keyloom::testing::keysOf(reset.tiles), keyloom::testing::keysOf(expected));
    EXPECT_EQ(controller()->deckName(), builtIn.name);
    EXPECT_EQ(keyloom::testing::keysOf(controller()->state().tiles()), keyloom::testing::keysOf(expected));
    // The other deck is untouched, and shows again from the file.
    EXPECT_EQ(storedDeck(QStringLiteral("streaming")).name, QStringLiteral("Stream"));
    click(QStringLiteral("category_streaming"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->deckName() == QLatin1String("Stream"); }));
    EXPECT_FALSE(shows(QStringLiteral("gamingCaption")));
    // The reset reached 0 phones, and the window is still open after it and after the change of
    // category.
    EXPECT_TRUE(window());
}

#include "DeckEditorPresenterTest.moc"
