// The library column drawn offscreen over a real editor controller: the real deck store on a temporary
// folder, the real applications scan over a private XDG tree and a stand-in Shortcuts tool whose answer
// the test chooses. What each card's badge says and allows, the tabs and the search, the Shortcuts tab
// in each of its states, and a card dragged onto a drop target.
#include "KeyloomAgent/editor/DeckEditorController.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"
#include "KeyloomAgent/tests/editor/QuickSceneSupport.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KeyloomEditorPlugin)

using namespace keyloom;
using keyloom::testing::processUntil;

namespace {

const QString kVoice = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString kDeploy = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");

// The column on the editor's background and panel, with a drop target to its right that writes down
// what is dropped on it.
const QByteArray kScene = keyloom::testing::libraryScene(720, 500, R"(    property string dropped
    property var droppedKeys: []
    DropArea {
        objectName: "dropTarget"
        x: 540; y: 20; width: 160; height: 200
        keys: ["text/plain"]
        onDropped: drop => {
            scene.dropped = drop.source.dragPayload
            scene.droppedKeys = drop.keys
            drop.accept()
        }
    }
)");

// Installed applications Alpha, Beta and New (org.a, org.b, org.n), each with an icon; a Streaming deck
// of Alpha and Vol +; a Shortcuts tool that lists, lists nothing or fails as `mode` says, and holds its
// answer while the file `hold` exists.
class LibraryColumnTest : public keyloom::testing::EditorSceneTest {
protected:
    LibraryColumnTest()
    {
        writeStreamingDeck({DeckTile::appTile(1, "Alpha", "org.a"), DeckTile::actionTile(2, BuiltinAction::volumeUp)});

        writeFile("list", "Keyloom \xE2\x80\x94 Voice in Cursor (" + kVoice.toLatin1() + ")\nDeploy site (" +
                              kDeploy.toLatin1() + ")\n");
        setMode("list");
        m_tool = m_dir.filePath("shortcuts-tool");
        const QByteArray dir = m_dir.path().toUtf8();
        writeFile("shortcuts-tool", "#!/bin/sh\ni=0\nwhile [ -e '" + dir + "/hold' ] && [ $i -lt 600 ]; do sleep 0.05; "
                                    "i=$((i+1)); done\ncase \"$(cat '" + dir + "/mode')\" in\n"
                                    "list) cat '" + dir + "/list' ;;\nfail) echo 'catalogue offline' >&2; exit 1 ;;\nesac\n");
        QFile::setPermissions(m_tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        m_view.reset();
        m_editor.reset();
        QFile::remove(m_dir.filePath("hold"));
        EditorSceneTest::TearDown();
    }

    void setMode(const char *mode) { writeFile("mode", mode); }
    void hold() { writeFile("hold", ""); }
    void release() { QFile::remove(m_dir.filePath("hold")); }

    // Opens the column over a new editor and waits for its start-up to reach the Shortcuts load.
    void open(const char *endState = "loaded")
    {
        showScene(kScene);
        if (HasFatalFailure())
            return;

        m_editor->start();
        ASSERT_TRUE(processUntil([&] { return m_editor->tileCount() > 0; }));
        if (endState) {
            ASSERT_TRUE(processUntil([&] { return m_editor->shortcutsLoadState() == QLatin1String(endState); }));
        }
        settle();
    }

    bool shows(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible() && found->height() > 0;
    }

    QString text(const QString &name, QQuickItem *from = nullptr) const
    {
        QQuickItem *found = item(name, from);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    // The titles of the grid's cards, in grid order.
    QStringList cardTitles() const
    {
        QQuickItem *grid = item(QStringLiteral("libraryGrid"));
        QList<QQuickItem *> cards;
        for (QQuickItem *cell : grid->property("contentItem").value<QQuickItem *>()->childItems()) {
            for (QQuickItem *card : cell->childItems()) {
                if (card->objectName().startsWith(QLatin1String("card_")) && cell->isVisible())
                    cards.append(card);
            }
        }
        std::sort(cards.begin(), cards.end(), [](QQuickItem *a, QQuickItem *b) {
            const QPointF pa = a->mapToScene({}), pb = b->mapToScene({});
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QStringList titles;
        for (QQuickItem *card : cards)
            titles.append(card->property("title").toString());
        return titles;
    }

    void click(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    void clickTab(const char *tab) { click(item(QStringLiteral("tab_") + QLatin1String(tab))); }

    void type(const QString &typed)
    {
        click(item(QStringLiteral("searchField")));
        for (const QChar c : typed)
            QTest::keyClick(m_view.get(), c.toLatin1());
        settle();
    }

    void clearSearch()
    {
        click(item(QStringLiteral("searchField")));
        QTest::keySequence(m_view.get(), QKeySequence::SelectAll);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        settle();
    }

    void grab(const QString &name) { grabTo("KEYLOOM_LIBRARY_GRAB_DIR", "library", name); }
};

} // namespace

TEST_F(LibraryColumnTest, AddIsOffForItemsInTheDeckAndOnAFullDeck)
{
    struct Badge {
        const char *tab;
        const char *card;
        const char *text;
        bool enabled;
        double opacity;
    };
    const auto check = [&](const std::vector<Badge> &badges) {
        for (const Badge &badge : badges) {
            SCOPED_TRACE(badge.card);
            clickTab(badge.tab);
            QQuickItem *card = item(QStringLiteral("card_") + QLatin1String(badge.card));
            ASSERT_TRUE(card);
            QQuickItem *button = item(QStringLiteral("addButton"), card);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->property("text").toString(), QLatin1String(badge.text));
            EXPECT_EQ(button->isEnabled(), badge.enabled);
            EXPECT_DOUBLE_EQ(card->opacity(), badge.opacity);
        }
    };

    open();
    check({{"apps", "org.a", "In deck", false, 0.6},
           {"apps", "org.n", "Add", true, 1},
           {"actions", "system.volume.up", "In deck", false, 0.6},
           {"actions", "system.volume.mute", "Add", true, 1},
           {"shortcuts", kDeploy.toLatin1().constData(), "Add", true, 1}});
    clickTab("apps");
    grab(QStringLiteral("apps-in-deck"));

    // Add appends the item, and its card turns to "In deck"; clicking an "In deck" badge adds nothing.
    clickTab("apps");
    click(item(QStringLiteral("addButton"), item(QStringLiteral("card_org.n"))));
    EXPECT_EQ(m_editor->tileCount(), 3);
    click(item(QStringLiteral("addButton"), item(QStringLiteral("card_org.a"))));
    EXPECT_EQ(m_editor->tileCount(), 3);
    EXPECT_EQ(text(QStringLiteral("keysUsedCaption")), QStringLiteral("\u00B7 3 / 24 keys used"));
    check({{"apps", "org.n", "In deck", false, 0.6}});

    // On a full deck every card's Add is off, but only the cards of keys on the deck are dimmed.
    m_view.reset();
    m_editor.reset();
    QList<DeckTile> full = keyloom::testing::appKeys(23);
    full.append(DeckTile::appTile(24, "Alpha", "org.a"));
    writeStreamingDeck(full);
    open();
    check({{"apps", "org.a", "In deck", false, 0.6},
           {"apps", "org.b", "Add", false, 1},
           {"actions", "system.volume.down", "Add", false, 1},
           {"shortcuts", kDeploy.toLatin1().constData(), "Add", false, 1}});
    EXPECT_EQ(text(QStringLiteral("keysUsedCaption")), QStringLiteral("\u00B7 24 / 24 keys used"));
    grab(QStringLiteral("full-deck"));
}

TEST_F(LibraryColumnTest, TheSearchFiltersTheCardsOfTheSelectedTab)
{
    open();
    const struct {
        const char *tab;
        QString search;
        QStringList titles;
    } rows[] = {
        {"apps", QString(), {"Alpha", "Beta", "New"}},
        {"apps", QStringLiteral("E"), {"Beta", "New"}},
        {"apps", QStringLiteral("alp"), {"Alpha"}},
        {"apps", QStringLiteral("zz"), {}},
        {"actions", QString(), {"Vol \u2212", "Vol +", "Mute"}},
        {"actions", QStringLiteral("vol"), {"Vol \u2212", "Vol +"}},
        {"actions", QStringLiteral("MUTE"), {"Mute"}},
        {"shortcuts", QString(), {"Keyloom \u2014 Voice in Cursor", "Deploy site"}},
        {"shortcuts", QStringLiteral("deploy"), {"Deploy site"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tab + (" / " + row.search.toStdString()));
        clickTab(row.tab);
        if (!row.search.isEmpty())
            type(row.search);
        EXPECT_EQ(m_editor->searchText(), row.search);
        EXPECT_EQ(cardTitles(), row.titles);
        if (row.search == QLatin1String("E"))
            grab(QStringLiteral("apps-search"));
        if (row.search.isEmpty() && qstrcmp(row.tab, "actions") == 0)
            grab(QStringLiteral("actions"));
    }
}

TEST_F(LibraryColumnTest, ChoosingATabClearsTheSearchAndRetitlesTheColumn)
{
    open();
    const struct {
        const char *tab;
        const char *title;
        const char *placeholder;
    } tabs[] = {
        {"actions", "Action Library", "Search actions"},
        {"shortcuts", "Shortcuts Library", "Search Shortcuts"},
        {"apps", "App Library", "Search installed apps"},
        // The tab already chosen clears the search as well.
        {"apps", "App Library", "Search installed apps"},
    };
    for (const auto &tab : tabs) {
        SCOPED_TRACE(tab.tab);
        type(QStringLiteral("a"));
        ASSERT_EQ(m_editor->searchText(), QStringLiteral("a"));
        clickTab(tab.tab);
        EXPECT_EQ(m_editor->libraryTab(), QLatin1String(tab.tab));
        EXPECT_EQ(m_editor->searchText(), QString());
        EXPECT_EQ(text(QStringLiteral("searchField")), QString());
        EXPECT_EQ(item(QStringLiteral("searchField"))->property("placeholderText").toString(),
                  QLatin1String(tab.placeholder));
        EXPECT_EQ(text(QStringLiteral("libraryTitle")), QLatin1String(tab.title));
        for (const char *other : {"apps", "actions", "shortcuts"}) {
            QQuickItem *button = item(QStringLiteral("tab_") + QLatin1String(other));
            EXPECT_EQ(button->property("selected").toBool(), qstrcmp(other, tab.tab) == 0) << other;
        }
    }
}

TEST_F(LibraryColumnTest, TheShortcutsTabShowsEachStateOfTheList)
{
    const QStringList states = {QStringLiteral("shortcutsLoading"), QStringLiteral("shortcutsNoMatches"),
                                QStringLiteral("shortcutsEmpty"), QStringLiteral("shortcutsFailed")};
    const auto shown = [&] {
        QStringList visible;
        for (const QString &state : states) {
            if (shows(state))
                visible.append(state);
        }
        return visible;
    };

    // Loading: the spinner, and the instructions since there is no suggested Shortcut yet.
    setMode("fail");
    hold();
    open(nullptr);
    clickTab("shortcuts");
    ASSERT_EQ(m_editor->shortcutsLoadState(), QStringLiteral("loading"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("shortcutsLoading")});
    EXPECT_TRUE(shows(QStringLiteral("suggestedTitle")));
    EXPECT_TRUE(shows(QStringLiteral("voiceInstructions")));
    EXPECT_FALSE(shows(QStringLiteral("suggestedCard")));
    EXPECT_EQ(text(QStringLiteral("missingVoiceAppsNote")),
              QStringLiteral("Cursor isn\u2019t installed. Wispr Flow isn\u2019t installed."));
    EXPECT_EQ(text(QStringLiteral("voiceInstructionsText")),
              QStringLiteral("Create \u201CKeyloom \u2014 Voice in Cursor\u201D in the Shortcuts folder (open Cursor, "
                             "then start Wispr Flow). No Ask for Input steps."));
    grab(QStringLiteral("shortcuts-loading"));

    // Failed: the text as the editor made it, with Retry.
    release();
    ASSERT_TRUE(processUntil([&] { return m_editor->shortcutsLoadState() == QLatin1String("failed"); }));
    settle();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("shortcutsFailed")});
    EXPECT_TRUE(text(QStringLiteral("shortcutsFailureText")).startsWith(QLatin1String("Could not list Shortcuts")));
    EXPECT_EQ(text(QStringLiteral("shortcutsFailureText")), m_editor->shortcutsFailureText());
    EXPECT_EQ(cardTitles(), QStringList());
    grab(QStringLiteral("shortcuts-failed"));

    // Retry brings the spinner back at once, then the list's state: here, no Shortcut at all.
    setMode("empty");
    hold();
    click(item(QStringLiteral("retryButton")));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("shortcutsLoading")});
    release();
    ASSERT_TRUE(processUntil([&] { return m_editor->shortcutsLoadState() == QLatin1String("empty"); }));
    settle();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("shortcutsEmpty")});
    EXPECT_TRUE(shows(QStringLiteral("openShortcutsButton")));
    grab(QStringLiteral("shortcuts-empty"));

    // Refresh: the list with the suggested Shortcut, offered twice (suggested card and grid card).
    setMode("list");
    click(item(QStringLiteral("refreshButton")));
    ASSERT_TRUE(processUntil([&] { return m_editor->shortcutsLoadState() == QLatin1String("loaded"); }));
    settle();
    EXPECT_EQ(shown(), QStringList());
    EXPECT_FALSE(shows(QStringLiteral("voiceInstructions")));
    ASSERT_TRUE(shows(QStringLiteral("suggestedCard")));
    QQuickItem *suggested = item(QStringLiteral("suggestedCard"));
    EXPECT_EQ(text(QStringLiteral("cardTitle"), suggested), QStringLiteral("Voice prompt in Cursor"));
    EXPECT_EQ(text(QStringLiteral("cardSubtitle"), suggested), QStringLiteral("Keyloom \u2014 Voice in Cursor"));
    EXPECT_EQ(suggested->property("dragPayload").toString(), kVoice);
    EXPECT_EQ(cardTitles(), (QStringList{QStringLiteral("Keyloom \u2014 Voice in Cursor"), QStringLiteral("Deploy site")}));
    grab(QStringLiteral("shortcuts-loaded"));

    // Adding the suggested one turns both of its cards to "In deck", and shows the first-run tip.
    EXPECT_FALSE(shows(QStringLiteral("firstShortcutTip")));
    click(item(QStringLiteral("addButton"), suggested));
    EXPECT_TRUE(m_editor->isShortcutInDeck(kVoice));
    EXPECT_EQ(text(QStringLiteral("addButton"), suggested), QStringLiteral("In deck"));
    EXPECT_EQ(text(QStringLiteral("addButton"), item(QStringLiteral("card_") + kVoice)), QStringLiteral("In deck"));
    EXPECT_TRUE(shows(QStringLiteral("firstShortcutTip")));

    // A search that matches no Shortcut: the suggested section stays, then "No matches".
    type(QStringLiteral("zzz"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("shortcutsNoMatches")});
    EXPECT_TRUE(shows(QStringLiteral("suggestedCard")));
    EXPECT_EQ(cardTitles(), QStringList());
    grab(QStringLiteral("shortcuts-no-matches"));
    clearSearch();
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(cardTitles().size(), 2);
}

TEST_F(LibraryColumnTest, ADraggedCardOffersItsPayloadToTheDropTarget)
{
    open();
    QQuickItem *card = item(QStringLiteral("card_org.n"));
    QQuickItem *target = item(QStringLiteral("dropTarget"));
    ASSERT_TRUE(card && target);
    const QPoint from = card->mapToScene(QPointF(card->width() / 2, 20)).toPoint();
    const QPoint to = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();

    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, from);
    bool raised = false;
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(m_view.get(), from + (to - from) * step / 12);
        QCoreApplication::processEvents();
        raised = raised || m_editor->isDeckDragActive();
    }
    grab(QStringLiteral("dragging"));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, to);
    settle();

    EXPECT_TRUE(raised);
    EXPECT_FALSE(m_editor->isDeckDragActive());
    EXPECT_EQ(m_root->property("dropped").toString(), QStringLiteral("org.n"));
    EXPECT_EQ(m_root->property("droppedKeys").toStringList(), QStringList{QStringLiteral("text/plain")});
    // A drag adds nothing by itself, and the card is back in its place.
    EXPECT_EQ(m_editor->tileCount(), 2);
    EXPECT_FALSE(item(QStringLiteral("cardDragSource"), card)->isVisible());
}
