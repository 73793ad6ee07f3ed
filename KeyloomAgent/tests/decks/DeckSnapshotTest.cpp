/*
 * Checks what a deck snapshot holds: the tiles whose applications are installed, the ids among
 * them that are running, and an icon revision per id where one was found. FakeWorkspace plays the
 * desktop, DeckStore fits or reads the decks, and the icon lookups go to the tables in FakeIcons
 * or, in the last test, to the real providers over fake images. The store works in coroutines,
 * which await runs to their end, so the tests read as plain sequences. Recorded questions and
 * lookup counts matter as much as the results, since they show order, sharing and work left out.
 */
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/decks/RunningBundleIdsCache.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"
#include "KeyloomAgent/tests/support/TestApplication.h"

#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/IconRevision.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/ShortcutIconSource.h"

#include "protocol/BuiltinAction.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

#include <memory>

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::FakeWorkspace;

namespace {

const QString kOBS = QStringLiteral("com.obsproject.OBS");
const QString kDiscord = QStringLiteral("com.hnc.Discord");
const QString kSteam = QStringLiteral("com.valvesoftware.steam");
const QString kUpper = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");

// Icon providers that answer from tables and count what they are asked.
struct FakeIcons {
    // Keyed by the id exactly as asked; an id that is not in the table is answered with no
    // revision.
    QMap<QString, QString> appRevisions;
    QMap<QString, QString> shortcutRevisions;
    int prefetches = 0;
    QStringList appAsks;
    QStringList shortcutAsks;
    // Runs once, inside the first app icon lookup.
    std::function<QCoro::Task<void>()> duringFirstAppLookup;

    // The three lambdas hold this object by pointer, so it must outlive the returned sources and
    // the tasks they start. The fixture keeps it as a member for that reason.
    DeckIconSources sources()
    {
        return DeckIconSources{
            [this](QString bundleId) -> QCoro::Task<std::optional<QString>> {
                // Recorded before the answer is known, so a lookup that finds nothing counts too.
                appAsks.append(bundleId);
                if (duringFirstAppLookup) {
                    // The member is emptied before the wait, so a lookup that starts meanwhile
                    // does not run the hook again. The local copy also keeps the lambda and its
                    // captures alive until its coroutine has finished.
                    auto once = std::exchange(duringFirstAppLookup, nullptr);
                    co_await once();
                }
                // Asks contains first, because value alone would turn a missing id into an empty
                // revision.
                if (appRevisions.contains(bundleId))
                    co_return appRevisions.value(bundleId);
                co_return std::nullopt;
            },
            [this]() -> QCoro::Task<void> {
                ++prefetches;
                co_return;
            },
            [this](QString identifier) -> QCoro::Task<std::optional<QString>> {
                shortcutAsks.append(identifier);
                if (shortcutRevisions.contains(identifier))
                    co_return shortcutRevisions.value(identifier);
                co_return std::nullopt;
            },
        };
    }
};

class DeckSnapshotTest : public ::testing::Test {
protected:
    DeckSnapshotTest() { keyloom::testing::ensureTestApplication(); }

    // Must stay above the store, whose path is taken from it during construction. Members are
    // destroyed in reverse order, so the folder also outlives the store.
    QTemporaryDir m_dir;
    DeckStore m_store{m_dir.filePath(QStringLiteral("decks.json"))};
    FakeIcons m_icons;
};

// Keeps the payload's order and repeats, so comparing the result checks the sequence of tiles as
// well.
QStringList tileIds(const DeckSnapshotPayload &payload)
{
    QStringList ids;
    for (const DeckTile &tile : payload.tiles)
        ids.append(tile.id);
    return ids;
}

} // namespace

TEST_F(DeckSnapshotTest, DefaultDecksWithRevisionsAndRunningApplications)
{
    // OBS only under its alternate id; Discord on both decks and running; Steam without an icon.
    FakeWorkspace workspace({kOBS, kDiscord, kSteam}, {kDiscord, kSteam});
    m_icons.appRevisions = {{kOBS, "00000000000000aa"}, {kDiscord, "00000000000000bb"}};

    // There is no decks file yet, so these are the default decks fitted to the three installed
    // applications.
    const QList<DeckSnapshotPayload> decks = await(m_store.decksSnapshot(workspace.client(), m_icons.sources()));
    ASSERT_EQ(decks.size(), 2);
    EXPECT_EQ(decks[0].deckId, QStringLiteral("streaming"));
    EXPECT_EQ(decks[0].name, QStringLiteral("Streaming"));
    EXPECT_EQ(tileIds(decks[0]), (QStringList{kOBS, kDiscord}));
    EXPECT_EQ(decks[0].runningBundleIds, QStringList{kDiscord});
    EXPECT_EQ(decks[0].iconRevisions, (QMap<QString, QString>{{kOBS, "00000000000000aa"}, {kDiscord, "00000000000000bb"}}));

    EXPECT_EQ(decks[1].deckId, QStringLiteral("gaming"));
    EXPECT_EQ(tileIds(decks[1]), (QStringList{kSteam, kDiscord, kOBS}));
    // The order is that of the tiles, not of the desktop: the workspace names Discord before
    // Steam, but the gaming deck has Steam first.
    EXPECT_EQ(decks[1].runningBundleIds, (QStringList{kSteam, kDiscord}));
    EXPECT_FALSE(decks[1].iconRevisions.contains(kSteam));

    // Tile by tile, deck by deck; no Shortcut tile, so the Shortcut provider is never asked.
    EXPECT_EQ(m_icons.appAsks, (QStringList{kOBS, kDiscord, kSteam, kDiscord, kOBS}));
    // The bulk load of Shortcut icons is skipped when no tile could use it.
    EXPECT_EQ(m_icons.prefetches, 0);
    EXPECT_TRUE(m_icons.shortcutAsks.isEmpty());

    // Steam has no revision yet is listed as running; Discord once per deck.
    EXPECT_EQ(await(m_store.runningBundleIds(workspace.client())), (QStringList{kDiscord, kSteam, kDiscord}));
    // Looking at the desktop must be kept off the main thread, which the store has to see to
    // itself.
    EXPECT_FALSE(workspace.calledOnMainThread());
}

TEST_F(DeckSnapshotTest, PingsShareOneLookAtTheRunningApplicationsUntilTheDecksChange)
{
    FakeWorkspace workspace({kOBS, kDiscord, kSteam}, {kDiscord});
    const WorkspaceClient client = workspace.client();
    EXPECT_EQ(await(m_store.runningBundleIds(client)), (QStringList{kDiscord, kDiscord})); // writes the file
    // Counted after the first call, so the lookups spent on fitting and writing the default decks
    // stay out of the sums below.
    const int before = workspace.lookups();
    await(m_store.runningBundleIds(client));
    // The cost of one look is measured, not assumed, so the test holds however many lookups the
    // store needs for it.
    const int oneLook = workspace.lookups() - before;

    // Asked together, before either has an answer: the first looks, the second shares it.
    const auto cache = std::make_shared<RunningBundleIdsCache>(600000);
    // A QCoro task starts running when it is created, not when it is awaited. Both questions are
    // therefore under way before the first co_await; awaiting each at its creation would test
    // plain caching instead.
    const auto askTwice = [&]() -> QCoro::Task<QList<QStringList>> {
        QCoro::Task<QStringList> first = m_store.runningBundleIds(client, cache);
        QCoro::Task<QStringList> second = m_store.runningBundleIds(client, cache);
        QList<QStringList> answers;
        answers.append(co_await std::move(first));
        answers.append(co_await std::move(second));
        co_return answers;
    };
    EXPECT_EQ(await(askTwice()), (QList<QStringList>{{kDiscord, kDiscord}, {kDiscord, kDiscord}}));
    // One look went to the call without a cache and one to the pair together. Had the second
    // question looked for itself, the total would be three looks.
    EXPECT_EQ(workspace.lookups(), before + 2 * oneLook);

    // Within the bound the answer stands, even when the desktop has changed meanwhile...
    workspace.setRunning({kSteam});
    EXPECT_EQ(await(m_store.runningBundleIds(client, cache)), (QStringList{kDiscord, kDiscord}));
    // The unchanged total shows that the answer came from the cache and was not merely the same by
    // chance.
    EXPECT_EQ(workspace.lookups(), before + 2 * oneLook);

    // ...but not across a write of the decks.
    const DeckTemplate steamOnly(QStringLiteral("gaming"), QStringLiteral("G"), {DeckTile::appTile(1, QStringLiteral("S"), kSteam)});
    await(m_store.saveDeck(steamOnly, DeckCategoryID::gaming, client));
    // Steam is running and sits on the gaming deck alone; the streaming deck adds nothing, as
    // Discord no longer runs.
    EXPECT_EQ(await(m_store.runningBundleIds(client, cache)), QStringList{kSteam});

    // A bound of 0 keeps nothing.
    const auto keepsNothing = std::make_shared<RunningBundleIdsCache>(0);
    EXPECT_EQ(await(m_store.runningBundleIds(client, keepsNothing)), QStringList{kSteam});
    workspace.setRunning({kDiscord});
    // Discord appears once now, for the streaming deck, because the saved gaming deck holds
    // nothing but Steam.
    EXPECT_EQ(await(m_store.runningBundleIds(client, keepsNothing)), QStringList{kDiscord});
    EXPECT_FALSE(workspace.calledOnMainThread());
}

TEST_F(DeckSnapshotTest, ShortcutTilesAndKeys)
{
    // The second list is what runs. It names an application missing from the first, the installed
    // ones.
    FakeWorkspace workspace({kDiscord}, {kDiscord, QStringLiteral("org.example.NotInstalled")});
    const DeckTemplate deck(
        QStringLiteral("streaming"), QStringLiteral("S"),
        {DeckTile::shortcutTile(1, QStringLiteral("Up"), kUpper),
         DeckTile::shortcutTile(2, QStringLiteral("Low"), kUpper.toLower()),
         DeckTile(3, QStringLiteral("No id"), QString(), DeckTileKind::shortcut),
         DeckTile::appTile(4, QStringLiteral("Gone"), QStringLiteral("org.example.NotInstalled")),
         DeckTile::actionTile(5, BuiltinAction::volumeUp), DeckTile::appTile(6, QStringLiteral("D"), kDiscord)});
    // The same identifier in two spellings gets two different revisions, so a lookup or a key that
    // changed the case would be noticed.
    m_icons.shortcutRevisions = {{kUpper, "1111111111111111"}, {kUpper.toLower(), "2222222222222222"}};

    const DeckSnapshotPayload payload = await(m_store.snapshot(deck, workspace.client(), m_icons.sources()));
    // An uninstalled application is left out even though something of its id runs.
    EXPECT_EQ(payload.tiles.size(), 5);
    // The running ids are limited to tiles that are in the payload, so the dropped tile's id does
    // not show up here.
    EXPECT_EQ(payload.runningBundleIds, QStringList{kDiscord});
    EXPECT_EQ(payload.iconRevisions,
              (QMap<QString, QString>{{kUpper, "1111111111111111"}, {kUpper.toLower(), "2222222222222222"}}));
    // One prefetch serves the whole snapshot, though three of its tiles are Shortcuts.
    EXPECT_EQ(m_icons.prefetches, 1);
    // The tile with the empty identifier is not looked up, so two questions remain for three
    // Shortcut tiles.
    EXPECT_EQ(m_icons.shortcutAsks, (QStringList{kUpper, kUpper.toLower()}));

    // A Shortcut tile without identifier alone still prefetches, and adds no key.
    m_icons.prefetches = 0;
    const DeckSnapshotPayload lone = await(m_store.snapshot(
        DeckTemplate(QStringLiteral("gaming"), QStringLiteral("G"), {DeckTile(1, QStringLiteral("No id"), QString(), DeckTileKind::shortcut)}),
        workspace.client(), m_icons.sources()));
    EXPECT_EQ(m_icons.prefetches, 1);
    EXPECT_TRUE(lone.iconRevisions.isEmpty());
}

TEST_F(DeckSnapshotTest, LaterRevisionReplacesAndMissingOneKeeps)
{
    FakeWorkspace workspace({kDiscord, QStringLiteral("com.discord.Discord")});
    // Two tiles that resolve to the same id: the second lookup finds nothing and keeps the first entry.
    const DeckTemplate deck(QStringLiteral("streaming"), QStringLiteral("S"),
                            {DeckTile::appTile(1, QStringLiteral("D"), kDiscord),
                             DeckTile::appTile(2, QStringLiteral("D2"), QStringLiteral("org.example.Missing"), std::nullopt,
                                               QStringList{kDiscord})});
    // Counts the lookups of this snapshot. The lambda below refers to it, so the task must end
    // inside this test, which await sees to.
    int asks = 0;
    DeckIconSources sources = m_icons.sources();
    // Takes the place of the table lookup, since a table gives the same answer each time and this
    // case needs two answers for one id.
    sources.appRevision = [&asks](QString) -> QCoro::Task<std::optional<QString>> {
        if (++asks == 1)
            co_return QStringLiteral("aaaaaaaaaaaaaaaa");
        co_return std::nullopt;
    };
    const DeckSnapshotPayload payload = await(m_store.snapshot(deck, workspace.client(), sources));
    // Both tiles stay although they share an id: the first matches by its own id, the second
    // through its alternate.
    EXPECT_EQ(tileIds(payload), (QStringList{kDiscord, kDiscord}));
    EXPECT_EQ(payload.iconRevisions, (QMap<QString, QString>{{kDiscord, "aaaaaaaaaaaaaaaa"}}));
}

TEST_F(DeckSnapshotTest, SaveDuringTheIconLookupsDoesNotChangeTheSnapshot)
{
    FakeWorkspace workspace({kOBS, kDiscord, kSteam});
    // The store serves other operations while a snapshot waits for an icon.
    m_icons.duringFirstAppLookup = [this, &workspace]() -> QCoro::Task<void> {
        const DeckTemplate changed(QStringLiteral("gaming"), QStringLiteral("Changed"), {});
        const WorkspaceClient client = workspace.client();
        // The snapshot waits here for the save. If the store made the save wait for the snapshot
        // in turn, neither would ever finish.
        co_await m_store.saveDeck(changed, DeckCategoryID::gaming, client);
    };
    const QList<DeckSnapshotPayload> decks = await(m_store.decksSnapshot(workspace.client(), m_icons.sources()));
    ASSERT_EQ(decks.size(), 2);
    // The hook ran during the first lookup, on the streaming deck, before gaming's turn. The old
    // name and three tiles show that both decks were taken before the lookups began.
    EXPECT_EQ(decks[1].name, QStringLiteral("Gaming"));
    EXPECT_EQ(decks[1].tiles.size(), 3);

    // The hook has been used up, so this second snapshot simply reads what the save left behind.
    const QList<DeckSnapshotPayload> after = await(m_store.decksSnapshot(workspace.client(), m_icons.sources()));
    EXPECT_EQ(after[1].name, QStringLiteral("Changed"));
    EXPECT_TRUE(after[1].tiles.isEmpty());
}

namespace {

class FakeShortcutIcons : public ShortcutIconSource {
public:
    std::optional<QByteArray> fetchIcon(const QString &identifier) const override
    {
        // A single fetch accepts either case, whereas the bulk result below lists the upper-case
        // spelling only.
        if (identifier.compare(kUpper, Qt::CaseInsensitive) == 0)
            return QByteArray("shortcut-png");
        return std::nullopt;
    }
    QHash<QString, QByteArray> fetchAllIcons() const override { return {{kUpper, QByteArray("shortcut-png")}}; }
};

} // namespace

TEST_F(DeckSnapshotTest, WithTheIconProviders)
{
    FakeWorkspace workspace({kDiscord, kSteam});
    // Discord renders; Steam has no icon.
    AppIconProvider apps([](const QString &location) -> std::optional<QByteArray> {
        // The renderer is handed a location, not an id. Finding the id inside it works because the
        // fake workspace's locations contain it.
        if (location.contains(kDiscord))
            return QByteArray("abc");
        return std::nullopt;
    });
    ShortcutIconProvider shortcuts(std::make_shared<FakeShortcutIcons>());
    const DeckTemplate deck(QStringLiteral("gaming"), QStringLiteral("G"),
                            {DeckTile::appTile(1, QStringLiteral("D"), kDiscord), DeckTile::appTile(2, QStringLiteral("S"), kSteam),
                             DeckTile::shortcutTile(3, QStringLiteral("Low"), kUpper.toLower())});

    const DeckSnapshotPayload payload = await(m_store.snapshot(deck, workspace.client(), apps, shortcuts));
    // The literal fixes the revision of the three bytes "abc", so a change in how revisions are
    // computed fails here. The Shortcut's key keeps the tile's lower case, although the fake lists
    // its icon in upper case.
    EXPECT_EQ(payload.iconRevisions, (QMap<QString, QString>{{kDiscord, QStringLiteral("ba7816bf8f01cfea")},
                                                             {kUpper.toLower(), iconRevision("shortcut-png")}}));
    // The prefetch filled the Shortcut provider's cache.
    EXPECT_EQ(shortcuts.cachedPNG(kUpper), std::optional<QByteArray>("shortcut-png"));

    const QList<DeckSnapshotPayload> decks = await(m_store.decksSnapshot(workspace.client(), apps, shortcuts));
    ASSERT_EQ(decks.size(), 2);
    // These are the default decks again, as snapshot saved nothing. Of gaming's tiles, OBS is not
    // installed and Steam has no icon, which leaves Discord.
    EXPECT_EQ(decks[1].iconRevisions, (QMap<QString, QString>{{kDiscord, QStringLiteral("ba7816bf8f01cfea")}}));
}
