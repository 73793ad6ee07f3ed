// The phone preview drawn offscreen beside the library column, over a real editor controller and the
// real deck store on a temporary folder. Cards and keys are dragged with the mouse as a user drags them:
// a press, many small moves with the event loop turning between them, a release.
#include "KeyloomAgent/editor/DeckEditorController.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"
#include "KeyloomAgent/tests/editor/QuickSceneSupport.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"

#include "KeyloomUI/DesktopAppearance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(KeyloomEditorPlugin)

using namespace keyloom;
using keyloom::testing::processUntil;

namespace {

const QString kDeploy = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");

// The library on the left and the phone on the right, as the editor window lays them out.
const QByteArray kScene = keyloom::testing::libraryScene(920, 480, R"(    PhonePreview {
        x: 540
        y: 30
        width: implicitWidth
        height: implicitHeight
        controller: scene.controller
    }
)");

// The whole editor window, which starts its editor itself.
const QByteArray kWindowScene = R"(
import QtQuick
import KeyloomEditor

DeckEditorWindow {
    width: 1120
    height: 850
}
)";

// Installed applications Alpha, Beta and New (org.a, org.b, org.n); a Streaming deck of Alpha, Beta and
// Vol + unless a test writes another.
class PhonePreviewTest : public keyloom::testing::EditorSceneTest {
protected:
    PhonePreviewTest()
    {
        writeStreamingDeck({DeckTile::appTile(1, "Alpha", "org.a"), DeckTile::appTile(2, "Beta", "org.b"),
                            DeckTile::actionTile(3, BuiltinAction::volumeUp)});

        m_tool = m_dir.filePath("shortcuts-tool");
        writeFile("shortcuts-tool", "#!/bin/sh\necho 'Deploy site (" + kDeploy.toLatin1() + ")'\n");
        QFile::setPermissions(m_tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void open(const QByteArray &scene = kScene)
    {
        showScene(scene);
        if (HasFatalFailure())
            return;

        if (scene != kWindowScene)
            m_editor->start();
        ASSERT_TRUE(processUntil([&] { return m_editor->shortcutsLoadState() == QLatin1String("loaded"); }));
        ASSERT_TRUE(processUntil([&] { return item(QStringLiteral("card_org.n")) != nullptr; }));
        settle();
    }


    QQuickItem *slot(int index) const { return item(QStringLiteral("slot%1").arg(index)); }

    QPoint centreOf(QQuickItem *target, qreal y = -1) const
    {
        return target->mapToScene(QPointF(target->width() / 2, y < 0 ? target->height() / 2 : y)).toPoint();
    }

    // The keys shown, in deck order.
    QStringList keys() const { return keyloom::testing::keysOf(m_editor->state().tiles()); }

    void pressAndMove(QPoint from, QPoint to, int steps = 12)
    {
        // From elsewhere, as a hand moves, so a press soon after the last release is no double click.
        QTest::mouseMove(m_view.get(), from);
        QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, from);
        // A few points first, as a hand starts: the item follows from where the drag passed its threshold.
        const QPoint started = from + QPoint(to.x() >= from.x() ? 5 : -5, 0);
        QTest::mouseMove(m_view.get(), started);
        QCoreApplication::processEvents();
        moveTo(started, to, steps);
    }

    void moveTo(QPoint from, QPoint to, int steps = 12)
    {
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(m_view.get(), from + (to - from) * step / steps);
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    void release(QPoint at)
    {
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }

    void drag(QPoint from, QPoint to, const std::function<void()> &beforeRelease = {})
    {
        pressAndMove(from, to);
        if (beforeRelease)
            beforeRelease();
        release(to);
    }

    QPoint cardPoint(const char *bundleId) const
    {
        QQuickItem *card = item(QStringLiteral("card_") + QLatin1String(bundleId));
        return card ? centreOf(card, 20) : QPoint();
    }

    QQuickItem *grid() const { return item(QStringLiteral("previewGrid")); }

    void grab(const QString &name) { grabTo("KEYLOOM_PREVIEW_GRAB_DIR", "preview", name); }
};

} // namespace

TEST_F(PhonePreviewTest, ShowsTheDeckInItsSlots)
{
    open();
    EXPECT_EQ(item(QStringLiteral("previewDeckName"))->property("text").toString(), QStringLiteral("Streaming"));
    EXPECT_EQ(item(QStringLiteral("previewStatusText"))->property("text").toString(), QStringLiteral("Synced"));
    EXPECT_EQ(grid()->property("count").toInt(), 24);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(slot(i));
        EXPECT_EQ(slot(i)->property("hasTile").toBool(), i < 3);
        EXPECT_EQ(item(QStringLiteral("keyFace"), slot(i))->isVisible(), i < 3);
        EXPECT_EQ(item(QStringLiteral("emptySlot"), slot(i))->isVisible(), i >= 3);
    }
    EXPECT_EQ(item(QStringLiteral("keyFace"), slot(1))->property("displayLabel").toString(), QStringLiteral("Beta"));
    // About half the slots fit on the screen; the rest are reached by scrolling.
    EXPECT_LT(grid()->height(), 5 * 134);
    grab(QStringLiteral("deck"));
}

TEST_F(PhonePreviewTest, ACardDraggedOntoASlotBecomesTheKeyThere)
{
    open();
    bool raised = false;
    int targeted = -1;
    bool ringShown = false;
    // Onto the second slot: the new key takes it and pushes the others on.
    drag(cardPoint("org.n"), centreOf(slot(1), 30), [&] {
        raised = m_editor->isDeckDragActive();
        targeted = m_editor->dropTargetIndex();
        ringShown = item(QStringLiteral("dropRing"), slot(1))->isVisible();
        grab(QStringLiteral("card-over-slot"));
    });
    EXPECT_TRUE(raised);
    EXPECT_EQ(targeted, 1);
    EXPECT_TRUE(ringShown);
    EXPECT_EQ(keys(), (QStringList{"org.a", "org.n", "org.b", "system.volume.up"}));
    EXPECT_EQ(m_editor->state().tiles()[1].slot, 2);
    EXPECT_FALSE(m_editor->isDeckDragActive());
    EXPECT_EQ(m_editor->dropTargetIndex(), -1);
    EXPECT_EQ(item(QStringLiteral("keyFace"), slot(1))->property("displayLabel").toString(), QStringLiteral("New"));
    EXPECT_EQ(item(QStringLiteral("previewStatusText"))->property("text").toString(), QStringLiteral("Unsaved"));
    grab(QStringLiteral("card-dropped"));

    // On an empty slot past the last key, it is appended; a card already on the deck moves its key.
    drag(cardPoint("org.n"), centreOf(slot(10), 30));
    EXPECT_EQ(keys(), (QStringList{"org.a", "org.b", "system.volume.up", "org.n"}));
}

TEST_F(PhonePreviewTest, AKeyDraggedOntoAnotherSlotMovesThere)
{
    open();
    bool raised = false;
    drag(centreOf(slot(0), 30), centreOf(slot(2), 30), [&] {
        raised = m_editor->isDeckDragActive();
        grab(QStringLiteral("key-moving"));
    });
    EXPECT_TRUE(raised);
    EXPECT_FALSE(m_editor->isDeckDragActive());
    EXPECT_EQ(keys(), (QStringList{"org.b", "system.volume.up", "org.a"}));
    EXPECT_TRUE(keyloom::testing::slotsFollowPositions(m_editor->state().tiles()));
    EXPECT_FALSE(item(QStringLiteral("keyDragSource"), slot(0))->isVisible());

    // A press without a drag moves nothing.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(slot(0), 30));
    settle();
    EXPECT_EQ(keys(), (QStringList{"org.b", "system.volume.up", "org.a"}));
}

TEST_F(PhonePreviewTest, TheBadgeRemovesItsKey)
{
    open();
    QQuickItem *badge = item(QStringLiteral("removeButton"), slot(1));
    ASSERT_TRUE(badge && badge->isVisible());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(badge));
    settle();
    EXPECT_EQ(keys(), (QStringList{"org.a", "system.volume.up"}));
    EXPECT_TRUE(keyloom::testing::slotsFollowPositions(m_editor->state().tiles()));
    EXPECT_TRUE(item(QStringLiteral("emptySlot"), slot(2))->isVisible());
    EXPECT_EQ(grid()->property("count").toInt(), 24);
    grab(QStringLiteral("removed"));
}

TEST_F(PhonePreviewTest, AFullDeckRefusesANewKeyButStillMovesItsOwn)
{
    QList<DeckTile> full = keyloom::testing::appKeys(23);
    full.prepend(DeckTile::appTile(1, "Alpha", "org.a"));
    writeStreamingDeck(full);
    open(kWindowScene);
    const QStringList before = keys();

    // Refused, and the window says why under the phone, in place of the live hint.
    drag(cardPoint("org.n"), centreOf(slot(4), 30));
    EXPECT_EQ(keys(), before);
    EXPECT_FALSE(m_editor->isDeckDragActive());
    QQuickItem *line = item(QStringLiteral("errorLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("A deck can have at most 24 tiles."));
    EXPECT_FALSE(item(QStringLiteral("liveHint"))->isVisible());
    grab(QStringLiteral("full-refused"));

    drag(centreOf(slot(0), 30), centreOf(slot(3), 30));
    QStringList moved = before;
    moved.move(0, 3);
    EXPECT_EQ(keys(), moved);
}

TEST_F(PhonePreviewTest, TheGridScrollsWhileADragRestsNearItsEdge)
{
    open();
    QQuickItem *bottom = item(QStringLiteral("autoScrollBottom"));
    QQuickItem *top = item(QStringLiteral("autoScrollTop"));
    ASSERT_TRUE(bottom && top);
    const qreal start = grid()->property("contentY").toReal();
    const qreal end = grid()->property("maxContentY").toReal();
    ASSERT_GT(end, start + 300);

    // Resting in the bottom band scrolls to the end; the last slot comes into reach and takes the drop.
    const QPoint nearBottom = centreOf(bottom, bottom->height() - 8);
    pressAndMove(cardPoint("org.n"), nearBottom);
    EXPECT_TRUE(processUntil([&] { return grid()->property("contentY").toReal() >= end - 0.5; }, 5000));
    grab(QStringLiteral("scrolled-down"));
    QQuickItem *last = slot(23);
    ASSERT_TRUE(last);
    const QPoint onLast = centreOf(last, 30);
    ASSERT_GT(onLast.y(), grid()->mapToScene({0, 0}).y());
    ASSERT_LT(onLast.y(), bottom->mapToScene({0, 0}).y());
    moveTo(nearBottom, onLast);
    EXPECT_EQ(m_editor->dropTargetIndex(), 23);

    // Back up through the top band: the grid scrolls to its start.
    const QPoint nearTop = centreOf(top, 8);
    moveTo(onLast, nearTop);
    EXPECT_TRUE(processUntil([&] { return grid()->property("contentY").toReal() <= start + 0.5; }, 5000));
    moveTo(nearTop, onLast);
    const qreal rested = grid()->property("contentY").toReal();
    QTest::qWait(100);
    EXPECT_EQ(grid()->property("contentY").toReal(), rested);
    release(onLast);
    EXPECT_EQ(keys().value(3), QStringLiteral("org.n"));
}

TEST_F(PhonePreviewTest, AHoveredKeyWobblesUnlessMotionIsReduced)
{
    open();
    const auto jiggle = [&](int index) { return item(QStringLiteral("jiggle"), slot(index)); };
    const auto running = [&](int index) { return jiggle(index)->property("running").toBool(); };

    // Slot 1 starts 0.03 s after the pointer arrives and swings both ways.
    QTest::mouseMove(m_view.get(), centreOf(slot(1), 30));
    EXPECT_TRUE(processUntil([&] { return running(1); }, 2000));
    EXPECT_FALSE(running(0));
    qreal low = 0, high = 0;
    for (int i = 0; i < 40; ++i) {
        const qreal angle = jiggle(1)->property("angle").toReal();
        low = std::min(low, angle);
        high = std::max(high, angle);
        QTest::qWait(10);
    }
    EXPECT_LT(low, -0.5);
    EXPECT_GT(high, 0.5);
    grab(QStringLiteral("wobble"));

    // A deck drag stops it; it resumes when the drag ends.
    m_editor->setDeckDragActive(true);
    settle();
    EXPECT_FALSE(running(1));
    m_editor->setDeckDragActive(false);
    EXPECT_TRUE(processUntil([&] { return running(1); }, 2000));

    // Leaving: the key eases back to rest.
    QTest::mouseMove(m_view.get(), centreOf(slot(4), 30));
    settle();
    EXPECT_FALSE(running(1));
    EXPECT_TRUE(processUntil([&] { return jiggle(1)->property("angle").toReal() == 0; }, 2000));
    EXPECT_FALSE(running(4)) << "an empty slot does not wobble";

    // With Reduce Motion the hovered key stays still, and its badge still works.
    m_appearance.setValues({DesktopAppearance::ColorScheme::NoPreference, false, true});
    QTest::mouseMove(m_view.get(), centreOf(slot(2), 30));
    QTest::qWait(200);
    EXPECT_FALSE(running(2));
    EXPECT_FALSE(jiggle(2)->property("scheduled").toBool());
    EXPECT_EQ(jiggle(2)->property("angle").toReal(), 0);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier,
                      centreOf(item(QStringLiteral("removeButton"), slot(2))));
    settle();
    EXPECT_EQ(keys(), (QStringList{"org.a", "org.b"}));

    // Motion back on: the key under the pointer wobbles again.
    m_appearance.setValues({});
    QTest::mouseMove(m_view.get(), centreOf(slot(1), 30));
    EXPECT_TRUE(processUntil([&] { return running(1); }, 2000));
}
