/*
 * Pins how a deck template is narrowed to the apps installed on the machine. Most tests build a
 * deck, pass it with installed and running id sets through the local snapshot helper, and compare
 * the tiles and running ids that come back. That helper also checks that the set and predicate
 * overloads give one result, so a change to either form shows up in the tests that use it. The
 * last test skips the helper and calls the id resolution directly, because it has to see which ids
 * are asked for.
 */
#include "protocol/DeckTemplateFilter.h"
#include "protocol/DeckTemplates.h"

#include <gtest/gtest.h>

using namespace keyloom;

namespace {

// Duplicate ids collapse and the order given is lost, so no expectation may depend on the order in
// which a set was written.
QSet<QString> setOf(std::initializer_list<const char *> ids)
{
    QSet<QString> set;
    for (const char *id : ids)
        set.insert(QString::fromLatin1(id));
    return set;
}

// Runs both forms and insists that they agree.
DeckSnapshotPayload snapshot(const DeckTemplate &deck, const QSet<QString> &installed, const QSet<QString> &running)
{
    // These checks are EXPECT and not ASSERT because a fatal assertion can only stand in a
    // function returning void; the caller gets its result even after a mismatch.
    const DeckSnapshotPayload fromSets = DeckTemplateFilter::makeDeckSnapshot(deck, installed, running);
    const DeckSnapshotPayload fromPredicates = DeckTemplateFilter::makeDeckSnapshot(
        deck, [&](const QString &id) { return installed.contains(id); },
        [&](const QString &id) { return running.contains(id); });
    EXPECT_EQ(fromSets, fromPredicates);
    EXPECT_EQ(DeckTemplateFilter::filterInstalled(deck, installed), fromSets.tiles);
    EXPECT_EQ(DeckTemplateFilter::filterInstalled(deck, [&](const QString &id) { return installed.contains(id); }),
              fromSets.tiles);
    EXPECT_TRUE(fromSets.iconRevisions.isEmpty());
    EXPECT_EQ(fromSets.deckId, deck.id);
    EXPECT_EQ(fromSets.name, deck.name);
    return fromSets;
}

// The bundle id doubles as the label, so a tile in a failure message can be told apart by either
// field. Without alternates the field is absent, not an empty list.
DeckTile app(qint64 slot, const char *bundleId, std::optional<QStringList> alternates = std::nullopt)
{
    return DeckTile::appTile(slot, QString::fromLatin1(bundleId), QString::fromLatin1(bundleId), std::nullopt,
                             std::move(alternates));
}

} // namespace

// Only the alternate of the OBS tile is installed, so the other eleven streaming tiles fall away.
// The survivor takes the alternate as both bundle id and tile id, while slot 1, label, icon and
// the list of alternates stay. The running list carries the replaced id, not the one the template
// names first.
TEST(DeckTemplateFilterTest, AlternateIdReplacesTheTile)
{
    const DeckTemplate streaming = DeckTemplates::streaming();
    const DeckSnapshotPayload result = snapshot(streaming, setOf({"com.obsproject.OBS"}), setOf({"com.obsproject.OBS"}));

    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(result.tiles.size(), 1);
    const DeckTile &obs = result.tiles.first();
    EXPECT_EQ(obs, DeckTile::appTile(1, QStringLiteral("OBS"), QStringLiteral("com.obsproject.OBS"),
                                     QStringLiteral("obs"), QStringList{QStringLiteral("com.obsproject.OBS")}));
    EXPECT_EQ(obs.id, QStringLiteral("com.obsproject.OBS"));
    EXPECT_EQ(result.runningBundleIds, QStringList{QStringLiteral("com.obsproject.OBS")});
}

TEST(DeckTemplateFilterTest, ReplacementDropsActionAndSymbolFields)
{
    // A hand-written app tile that carries fields an app tile should not.
    DeckTile odd(4, QStringLiteral("Odd"), QStringLiteral("a"), DeckTileKind::app, QStringLiteral("x"),
                 QStringLiteral("y"), QStringLiteral("icon"), QStringLiteral("sym"), QStringList{QStringLiteral("b")});
    // Set after construction, since the constructor call has no argument for it. It differs from
    // the bundle id "a", so the second half of the test can tell an untouched tile from a rebuilt
    // one.
    odd.id = QStringLiteral("custom");
    const DeckTemplate deck(QStringLiteral("d"), QStringLiteral("D"), {odd});

    // "a" is not installed but its alternate "b" is, so the tile is rebuilt: "x", "y" and "sym"
    // are gone, "icon" and the alternates are carried over.
    const DeckSnapshotPayload replaced = snapshot(deck, setOf({"b"}), {});
    ASSERT_EQ(replaced.tiles.size(), 1);
    EXPECT_EQ(replaced.tiles.first(), DeckTile(4, QStringLiteral("Odd"), QStringLiteral("b"), DeckTileKind::app,
                                               std::nullopt, std::nullopt, QStringLiteral("icon"), std::nullopt,
                                               QStringList{QStringLiteral("b")}));

    // Resolved to its own bundle id, the tile stays exactly as it was.
    const DeckSnapshotPayload kept = snapshot(deck, setOf({"a", "b"}), {});
    ASSERT_EQ(kept.tiles.size(), 1);
    EXPECT_EQ(kept.tiles.first(), odd);
}

// The mixed deck leaves slots 3, 4 and 7 empty on purpose and places a shortcut and an action
// between app tiles, so that renumbering or reordering would be noticed.
TEST(DeckTemplateFilterTest, InstalledSets)
{
    const DeckTile shortcut = DeckTile::shortcutTile(5, QStringLiteral("S"), QStringLiteral("S-1"));
    const DeckTile action = DeckTile::actionTile(6, BuiltinAction::volumeUp);
    const DeckTemplate mixed(QStringLiteral("m"), QStringLiteral("Mixed"),
                             {app(1, "a"), app(2, "b"), shortcut, action, app(8, "c")});
    const DeckTemplate streaming = DeckTemplates::streaming();

    struct Row {
        const char *name;
        DeckTemplate deck;
        QSet<QString> installed;
        QSet<QString> running;
        QList<DeckTile> tiles;
        QStringList runningIds;
    };
    // In the first row both ids of the Settings tile (index 11, slot 12) are installed, so its own
    // id wins; the running set holds just the alternate, and the running list stays empty because
    // the resolved id is what counts. With "a" and "c" installed, slots 1, 5, 6 and 8 remain as
    // numbered, and "b" is left out of the running ids although it runs, since its tile is gone.
    // The last row gives the running set as "c", "a" and still expects "a", "c".
    const Row rows[] = {
        {"first installed id wins", streaming, setOf({"com.apple.systempreferences", "com.apple.SystemPreferences"}),
         setOf({"com.apple.SystemPreferences"}), {streaming.tiles.at(11)}, {}},
        {"case matters", streaming, setOf({"com.apple.Systempreferences", "COM.OBSPROJECT.OBS"}), {}, {}, {}},
        {"nothing installed", streaming, {}, setOf({"com.hnc.Discord"}), {}, {}},
        {"shortcut and action stay without installs", mixed, {}, {}, {shortcut, action}, {}},
        {"gaps stay in slots", mixed, setOf({"a", "c"}), setOf({"c", "b"}), {app(1, "a"), shortcut, action, app(8, "c")},
         {QStringLiteral("c")}},
        {"running in tile order", mixed, setOf({"a", "b", "c"}), setOf({"c", "a"}),
         {app(1, "a"), app(2, "b"), shortcut, action, app(8, "c")}, {QStringLiteral("a"), QStringLiteral("c")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DeckSnapshotPayload result = snapshot(row.deck, row.installed, row.running);
        EXPECT_EQ(result.tiles, row.tiles);
        EXPECT_EQ(result.runningBundleIds, row.runningIds);
    }
}

// The running list has one entry per matching tile and is not reduced to distinct ids, so its
// length can exceed the number of running apps.
TEST(DeckTemplateFilterTest, SharedRunningIdIsListedPerTile)
{
    // Both tiles resolve to "b" (one directly, one through its alternate).
    const DeckTemplate deck(QStringLiteral("d"), QStringLiteral("D"),
                            {app(1, "b"), app(2, "gone", QStringList{QStringLiteral("b")})});
    const DeckSnapshotPayload result = snapshot(deck, setOf({"b"}), setOf({"b"}));
    EXPECT_EQ(result.runningBundleIds, (QStringList{QStringLiteral("b"), QStringLiteral("b")}));
    ASSERT_EQ(result.tiles.size(), 2);
    EXPECT_EQ(result.tiles.at(1).id, QStringLiteral("b"));
}

// An empty id is treated differently by the two sets. With just "x" installed the tile is dropped
// like any other; with the empty id in both sets the tile is kept, yet nothing is listed as
// running.
TEST(DeckTemplateFilterTest, EmptyBundleIdNeverCountsAsRunning)
{
    const DeckTemplate deck(QStringLiteral("d"), QStringLiteral("D"), {app(1, "")});
    EXPECT_TRUE(snapshot(deck, setOf({"x"}), setOf({""})).tiles.isEmpty());

    const DeckSnapshotPayload kept = snapshot(deck, setOf({""}), setOf({""}));
    EXPECT_EQ(kept.tiles, deck.tiles);
    EXPECT_TRUE(kept.runningBundleIds.isEmpty());
}

// The tile's own id is asked first, then the alternates in list order. The predicate accepts "c"
// and "d", so the recorded questions end at "c" and "d" is never asked.
TEST(DeckTemplateFilterTest, ResolutionAsksInOrderAndStopsAtTheFirstInstalled)
{
    const DeckTile tile = app(1, "a", QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    QStringList asked;
    const auto resolved = DeckTemplateFilter::resolvedBundleId(tile, [&](const QString &id) {
        asked.append(id);
        return id == QStringLiteral("c") || id == QStringLiteral("d");
    });
    EXPECT_EQ(resolved, QStringLiteral("c"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // The order of the alternates decides, not the set: "b" comes before "d" in the tile. When no
    // id matches, the result is absent instead of falling back to the tile's own id.
    EXPECT_EQ(DeckTemplateFilter::resolvedBundleId(tile, setOf({"d", "b"})), QStringLiteral("b"));
    EXPECT_FALSE(DeckTemplateFilter::resolvedBundleId(tile, setOf({"e"})).has_value());
    EXPECT_FALSE(DeckTemplateFilter::resolvedBundleId(tile, QSet<QString>{}).has_value());
}
