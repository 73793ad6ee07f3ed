// The editor's Qt layer against the real deck store on a temporary folder, the real applications scan over
// a private XDG tree and a stand-in Shortcuts tool: the slot model's signals, saving and resetting through
// the store, and steps that end after the editor is gone.
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/editor/DeckEditorController.h"
#include "KeyloomAgent/editor/DeckEditorTexts.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"
#include "KeyloomAgent/tests/support/TemporaryXdgTree.h"
#include "KeyloomAgent/tests/support/TestApplication.h"
#include "KeyloomAgentCore/tests/support/Gate.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"

#include "protocol/DeckTemplates.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::FakeWorkspace;
using keyloom::testing::Gate;
using keyloom::testing::processUntil;
using keyloom::testing::TemporaryXdgTree;

namespace {

const QString kListedShortcut = QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");

// Ids run from org.filler0 and slots from 1. The fixture marks the first 25 as installed, which
// covers both deck sizes used here, 2 and 25; the larger is one more than the store accepts.
QList<DeckTile> fillers(int n)
{
    QList<DeckTile> tiles;
    for (int i = 0; i < n; ++i)
        tiles.append(DeckTile::appTile(i + 1, QStringLiteral("Filler %1").arg(i), QStringLiteral("org.filler%1").arg(i)));
    return tiles;
}

QByteArray pngOf(const QColor &colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// fetchIcon answers with the red icon for whatever identifier it is given, while fetchAllIcons
// knows the listed Shortcut alone.
class OneIconSource : public ShortcutIconSource {
public:
    std::optional<QByteArray> fetchIcon(const QString &) const override { return pngOf(Qt::red); }
    QHash<QString, QByteArray> fetchAllIcons() const override { return {{kListedShortcut, pngOf(Qt::red)}}; }
};

// A decks file with a Streaming deck of three keys and a Gaming deck of two; installed applications Alpha,
// Beta and New (org.a, org.b, org.n) in a private XDG tree; a Shortcuts tool that lists one Shortcut.
class DeckEditorControllerTest : public keyloom::testing::EditorFilesTest {
protected:
    DeckEditorControllerTest()
    {
        keyloom::testing::ensureTestApplication();
        for (const char *id : {"org.a", "org.b", "org.n"}) {
            const QByteArray label = QByteArray(id).mid(4).toUpper();
            TemporaryXdgTree::writeFile(m_xdg.applicationsIn(m_xdg.dataHome()) + "/" + id + ".desktop",
                                        "[Desktop Entry]\nType=Application\nExec=true\nName=" + label + "\n");
        }
        // What counts as installed is kept apart from the desktop entries above. Steam, Spotify
        // and the fillers are in this set but have no entry, so the library still shows three
        // applications.
        QSet<QString> installed{"org.a", "org.b", "org.n", "com.valvesoftware.steam", "com.spotify.client"};
        for (const DeckTile &tile : fillers(25))
            installed.insert(tile.bundleId);
        m_workspace.setInstalled(installed);

        writeDecks(2);

        m_tool = m_dir.filePath("shortcuts-tool");
        QFile tool(m_tool);
        tool.open(QIODevice::WriteOnly);
        // The doubled backslash reaches the script as \n, which printf turns into the line end.
        // The output is one line, Listed followed by the identifier in brackets.
        tool.write("#!/bin/sh\nprintf 'Listed (" + kListedShortcut.toLatin1() + ")\\n'\n");
        // The script must be fully written and executable before an editor runs it: closing
        // flushes it, and the next call adds the owner's execute permission.
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A file holding a deck of 25 can be read but nothing can be saved into it: every deck it holds is
    // validated on each write.
    void writeDecks(int gamingKeys)
    {
        const QList<DeckTemplate> decks = {
            DeckTemplate("streaming", "Streaming",
                         {DeckTile::appTile(1, "A", "org.a"), DeckTile::appTile(2, "B", "org.b"),
                          DeckTile::actionTile(3, BuiltinAction::volumeUp)}),
            DeckTemplate("gaming", "Gaming", fillers(gamingKeys))};
        QJsonArray array;
        for (const DeckTemplate &deck : decks)
            array.append(deck.toJson());
        // Truncating lets a test call this again after the constructor did, with no remains of the
        // earlier file. The assertion compiles because the function returns void, and the file is
        // flushed when it goes out of scope.
        QFile file(m_decksPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"decks", array}, {"version", 1}}).toJson(QJsonDocument::Compact));
    }

    // The marker keeps a file that cannot be opened apart from an empty one when bytes are
    // compared before and after a save.
    QByteArray decksFileBytes() const
    {
        QFile file(m_decksPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Reads through the store, not the raw file. A read that gives no list and an unknown id both
    // yield an empty deck, so a test then fails on its comparison.
    DeckTemplate storedDeck(const QString &id)
    {
        const std::optional<QList<DeckTemplate>> decks = await(m_store.readStoredDecks());
        if (decks) {
            for (const DeckTemplate &deck : *decks) {
                if (deck.id == id)
                    return deck;
            }
        }
        return {};
    }

    // Each editor shares the fixture's store and workspace, so a second editor made in one test
    // loads what the first one saved.
    std::unique_ptr<DeckEditorController> makeEditor(DeckEditorController::PushDecks onSaved)
    {
        DeckEditorOptions options;
        options.shortcutsExecutable = m_tool;
        options.shortcutIconSource = std::make_shared<OneIconSource>();
        return std::make_unique<DeckEditorController>(m_store, m_workspace.client(), std::move(onSaved), options);
    }

    // Gives a push that reports the stated number of phones and, if pushes is not null, counts its
    // runs there. That counter must outlive the last push, which may come after the editor is
    // gone.
    static DeckEditorController::PushDecks reaching(int phones, int *pushes = nullptr)
    {
        return [phones, pushes]() -> QCoro::Task<int> {
            if (pushes)
                ++*pushes;
            co_return phones;
        };
    }
};

// Watches a list model for anything but rows changed in place and rows added or taken at the end.
struct RowSignals {
    // The lambdas keep this and have no context object, so the connections last as long as the
    // model: this object must be alive whenever the model signals.
    explicit RowSignals(QAbstractItemModel *model)
    {
        const auto forbidden = [this] { ++resetsOrMoves; };
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, forbidden);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, forbidden);
        QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, forbidden);
        // The signal comes before the rows are in, so rowCount is still the old count. Growing
        // from 24 to 25 gives first 24, which equals it; a smaller first would mean an insertion
        // further up.
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted,
                         [this, model](const QModelIndex &, int first, int last) {
                             ++inserts;
                             if (first != model->rowCount())
                                 ++notAtTheEnd;
                             rowsAfter = model->rowCount() + (last - first + 1);
                         });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this, model](const QModelIndex &, int, int last) {
                             ++removes;
                             if (last != model->rowCount() - 1)
                                 ++notAtTheEnd;
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { ++changes; });
    }

    int resetsOrMoves = 0;
    int notAtTheEnd = 0;
    int inserts = 0;
    int removes = 0;
    int changes = 0;
    int rowsAfter = 0;
};

TEST_F(DeckEditorControllerTest, TheSlotModelChangesRowsInPlaceAndOnlyGrowsOrShrinksAtTheEnd)
{
    writeDecks(25);
    std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(0));
    DeckSlotListModel *slots = editor->slotModel();
    // Attached before anything loads, so every later change is checked; in Fatal mode the first
    // broken model rule aborts the run.
    QAbstractItemModelTester tester(slots, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals rows(slots);
    EXPECT_EQ(slots->rowCount(), 24);

    await(editor->loadEditorContent());
    ASSERT_EQ(editor->tileCount(), 3);
    EXPECT_EQ(editor->shortcutsLoadState(), QStringLiteral("loaded"));
    EXPECT_EQ(slots->index(0).data(DeckSlotListModel::DragPayloadRole).toString(), QStringLiteral("org.a"));
    EXPECT_TRUE(slots->index(0).data(DeckSlotListModel::HasAppRole).toBool());

    const int changesBefore = rows.changes;
    // Traced from A, B, volume: the insert gives N, A, B, volume; the drop of an action already on
    // the deck moves it, giving volume, N, A, B; the Shortcut goes to the end at index 4; removing
    // index 1 takes N out. The Shortcut ends at index 3, where the checks below look.
    editor->handleDrop({"org.n"}, 0);                    // insert at the front
    editor->handleDrop({"system.volume.up"}, 0);          // move to the front
    editor->addShortcut("Listed", kListedShortcut, DeckTile::defaultShortcutSymbol);
    editor->removeTile(1);
    editor->setDropTarget(7, true);
    editor->setDropTarget(7, false);
    EXPECT_GT(rows.changes, changesBefore);
    EXPECT_EQ(slots->index(3).data(DeckSlotListModel::KindRole).toString(), QStringLiteral("shortcut"));
    EXPECT_TRUE(slots->index(3).data(DeckSlotListModel::HasShortcutIconRole).toBool());
    EXPECT_FALSE(slots->index(3).data(DeckSlotListModel::IsMissingShortcutRole).toBool());

    // The Gaming deck holds 25 keys: one row more at the end, and away again with the Streaming deck.
    editor->selectCategory("gaming");
    // The switch finishes in the event loop, so the test waits for the new count instead of
    // reading it at once.
    ASSERT_TRUE(processUntil([&] { return editor->tileCount() == 25; }));
    EXPECT_EQ(slots->rowCount(), 25);
    EXPECT_EQ(rows.inserts, 1);
    editor->selectCategory("streaming");
    ASSERT_TRUE(processUntil([&] { return editor->tileCount() == 3; }));
    EXPECT_EQ(slots->rowCount(), 24);
    EXPECT_EQ(rows.removes, 1);

    EXPECT_EQ(rows.resetsOrMoves, 0);
    EXPECT_EQ(rows.notAtTheEnd, 0);
}

TEST_F(DeckEditorControllerTest, TheLibraryModelKeepsItsRowsWhileTheSameCardsShow)
{
    std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(0));
    await(editor->loadEditorContent());
    LibraryListModel *library = editor->libraryModel();
    ASSERT_EQ(library->rowCount(), 3);
    EXPECT_EQ(library->index(2).data(LibraryListModel::ItemIdRole).toString(), QStringLiteral("org.n"));
    EXPECT_FALSE(library->index(2).data(LibraryListModel::IsInDeckRole).toBool());

    QSignalSpy resets(library, &QAbstractItemModel::modelReset);
    editor->addApp("org.n");
    EXPECT_TRUE(library->index(2).data(LibraryListModel::IsInDeckRole).toBool());
    EXPECT_EQ(resets.count(), 0);

    editor->selectTab("shortcuts");
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(library->rowCount(), 1);
    EXPECT_EQ(library->index(0).data(LibraryListModel::DragPayloadRole).toString(), kListedShortcut);
    EXPECT_TRUE(library->index(0).data(LibraryListModel::HasIconRole).toBool());
}

TEST_F(DeckEditorControllerTest, SaveWritesTheDeckAndClosesOnlyWhenAPhoneWasReached)
{
    int pushes = 0;
    std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(0, &pushes));
    QSignalSpy dismissed(editor.get(), &DeckEditorController::dismissRequested);
    await(editor->loadEditorContent());
    // Makes four tiles on the stored deck; the second editor below loads these, removes one and so
    // stores three.
    editor->addAction("system.volume.mute");
    editor->setDeckName("  Live  ");

    await(editor->saveDeck());
    const DeckTemplate stored = storedDeck("streaming");
    EXPECT_EQ(stored.name, QStringLiteral("Live"));
    EXPECT_EQ(stored.tiles, editor->state().tiles());
    // The push ran but reached no phone, so the editor stays open and says why.
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(editor->infoMessage(), QStringLiteral("Saved on this computer \u2014 connect iPhone to update."));
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(editor->isSaving());

    std::unique_ptr<DeckEditorController> withPhone = makeEditor(reaching(1));
    QSignalSpy closed(withPhone.get(), &DeckEditorController::dismissRequested);
    await(withPhone->loadEditorContent());
    withPhone->removeTile(0);
    await(withPhone->saveDeck());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(storedDeck("streaming").tiles.size(), 3);
}

TEST_F(DeckEditorControllerTest, ADeckOfTwentyFiveIsRefusedByTheStoreAndNothingIsWritten)
{
    writeDecks(25);
    std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(1));
    await(editor->loadEditorContent());
    const QByteArray before = decksFileBytes();
    editor->selectCategory("gaming");
    ASSERT_TRUE(processUntil([&] { return editor->tileCount() == 25; }));

    await(editor->saveDeck());
    EXPECT_EQ(editor->errorMessage(), QStringLiteral("A deck can have at most 24 tiles."));
    EXPECT_FALSE(editor->isSaving());
    EXPECT_EQ(decksFileBytes(), before);
}

TEST_F(DeckEditorControllerTest, ResetWritesTheFittedTemplateAndPushesIt)
{
    int pushes = 0;
    std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(1, &pushes));
    QSignalSpy dismissed(editor.get(), &DeckEditorController::dismissRequested);
    await(editor->loadEditorContent());
    editor->selectCategory("gaming");
    ASSERT_TRUE(processUntil([&] { return editor->tileCount() == 2; }));

    // The stored deck and the fitted template both have two tiles, so the count proves nothing;
    // the comparisons of content below show that the reset took place.
    await(editor->resetToDefaultDeck());
    // The expected deck takes the same two steps, first fitted and then validated, so its slots
    // and ids agree with what is stored.
    const DeckTemplate expected = DeckStore::validate(DeckStore::normalize(DeckTemplates::gaming(), m_workspace.client()));
    ASSERT_EQ(expected.tiles.size(), 2); // Steam and Spotify are installed
    EXPECT_EQ(storedDeck("gaming"), expected);
    EXPECT_EQ(editor->state().tiles(), expected.tiles);
    EXPECT_EQ(editor->deckName(), QStringLiteral("Gaming"));
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(editor->isSaving());
}

TEST_F(DeckEditorControllerTest, APushThatFailsReadsAsSavedOnThisComputer)
{
    std::unique_ptr<DeckEditorController> editor = makeEditor([]() -> QCoro::Task<int> {
        // The co_return below is never reached but makes the lambda a coroutine, so the exception
        // travels in the task and is raised where that is awaited, not at the call.
        throw std::runtime_error("listener gone");
        co_return 1;
    });
    QSignalSpy dismissed(editor.get(), &DeckEditorController::dismissRequested);
    await(editor->loadEditorContent());
    await(editor->saveDeck());
    EXPECT_EQ(editor->infoMessage(), DeckEditorTexts::savedWithoutPhoneText());
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(editor->isSaving());
}

TEST_F(DeckEditorControllerTest, StepsEndingAfterTheEditorIsGoneTouchNothingAndTheDeckIsStillPushed)
{
    // Closed while the store writes: the push still goes out.
    {
        int pushes = 0;
        std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(1, &pushes));
        await(editor->loadEditorContent());
        editor->removeTile(0);
        // These three calls return without waiting, so their steps are still under way when the
        // pointer is reset and the editor destroyed.
        editor->save();
        editor->reloadShortcuts();
        editor->selectCategory("gaming");
        editor.reset();
        ASSERT_TRUE(processUntil([&] { return pushes == 1; }));
        // Streaming's three tiles less the removed one: the save keeps the deck it was called on,
        // though Gaming was selected straight after.
        EXPECT_EQ(storedDeck("streaming").tiles.size(), 2);
    }

    // Closed while the push runs.
    {
        Gate gate;
        bool pushed = false;
        // The captures live in the lambda and not in the coroutine's frame, so the lambda has to
        // exist until pushed is set, after the editor itself is gone.
        std::unique_ptr<DeckEditorController> editor = makeEditor([&]() -> QCoro::Task<int> {
            co_await gate.wait();
            pushed = true;
            co_return 1;
        });
        await(editor->loadEditorContent());
        // The arrow calls the editor's own reset, which puts the deck back to its default; the
        // later editor.reset() acts on the pointer and destroys the editor.
        editor->reset();
        // One waiter at the gate means the push has begun and is held there, so the editor is
        // destroyed in the middle of it.
        ASSERT_TRUE(processUntil([&] { return gate.waiting() == 1; }));
        editor.reset();
        gate.open();
        ASSERT_TRUE(processUntil([&] { return pushed; }));
    }

    // Closed during start-up.
    {
        std::unique_ptr<DeckEditorController> editor = makeEditor(reaching(1));
        // Start-up is cut off before the test turns the event loop again; whatever it queued is
        // handled afterwards, with the editor gone.
        editor->start();
        editor.reset();
        QCoreApplication::processEvents();
    }
    // Waits until the pool's workers are idle, so that no background step is still running there
    // when the fixture and its temporary folder go.
    EXPECT_TRUE(processUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
}

} // namespace
