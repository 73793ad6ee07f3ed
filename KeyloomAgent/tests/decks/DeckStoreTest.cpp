/*
 * Checks how decks are kept on disk: the first start, the move from the older single-deck file,
 * reading, saving, resetting and failing. Each test points a DeckStore at a temporary folder,
 * tells FakeWorkspace what is installed, and then compares decks or raw file bytes. The common
 * thread is that reading and preparing leave an existing decks file as it is, while a save or
 * reset replaces it after setting unreadable bytes aside. Reads that fail fall back to default
 * decks; writes that fail throw and keep the old content. Several tests build on an earlier step,
 * such as preparing the storage, so the order within them matters.
 */
#include "KeyloomAgent/decks/DeckFileSystem.h"
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/decks/DeckStoreError.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"
#include "KeyloomAgent/tests/support/TemporaryXdgTree.h"
#include "KeyloomAgent/tests/support/TestApplication.h"
#include "KeyloomAgentCore/FileSystemError.h"
#include "KeyloomAgentCore/tests/support/SmallTmpfs.h"

#include "protocol/BuiltinAction.h"
#include "protocol/DeckTemplates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::FakeWorkspace;
using keyloom::testing::TemporaryXdgTree;

namespace {

const QString kOBS = QStringLiteral("com.obsproject.OBS");
const QString kSteam = QStringLiteral("com.valvesoftware.steam");
const QString kDiscord = QStringLiteral("com.hnc.Discord");

// The file that a first start writes with OBS (under its alternate id), Steam and Discord installed.
const QByteArray kFittedFile =
    R"({"decks":[{"id":"streaming","name":"Streaming","tiles":[)"
    R"({"alternateBundleIds":["com.obsproject.OBS"],"bundleId":"com.obsproject.OBS","iconName":"obs","id":"com.obsproject.OBS","kind":"app","label":"OBS","slot":1},)"
    R"({"alternateBundleIds":["com.discord.Discord"],"bundleId":"com.hnc.Discord","iconName":"discord","id":"com.hnc.Discord","kind":"app","label":"Discord","slot":2}]},)"
    R"({"id":"gaming","name":"Gaming","tiles":[)"
    R"({"bundleId":"com.valvesoftware.steam","iconName":"steam","id":"com.valvesoftware.steam","kind":"app","label":"Steam","slot":1},)"
    R"({"alternateBundleIds":["com.discord.Discord"],"bundleId":"com.hnc.Discord","iconName":"discord","id":"com.hnc.Discord","kind":"app","label":"Discord","slot":2},)"
    R"({"alternateBundleIds":["com.obsproject.OBS"],"bundleId":"com.obsproject.OBS","iconName":"obs","id":"com.obsproject.OBS","kind":"app","label":"OBS","slot":3}]}],"version":1})";

// The marker for a file that cannot be opened differs from empty content, so a missing file never
// passes for an empty one.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The tests also count on this to create the parent folder: several write into folder() before
// anything has made it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    TemporaryXdgTree::writeFile(path, bytes);
}

// Applications are listed by bundle id. Other tiles go by their id, which for an action is the raw
// action value.
QStringList bundleIds(const DeckTemplate &deck)
{
    QStringList ids;
    for (const DeckTile &tile : deck.tiles)
        ids.append(tile.kind == DeckTileKind::app ? tile.bundleId : tile.id);
    return ids;
}

QStringList deckIds(const QList<DeckTemplate> &decks)
{
    QStringList ids;
    for (const DeckTemplate &deck : decks)
        ids.append(deck.id);
    return ids;
}

// Some tests damage a tile by replacing the text "slot":1 in this output, so the spelling without
// spaces must stay. A changed spelling would leave those tiles intact.
QByteArray tileJson(const char *bundleId, int slot)
{
    // The two arg calls run one after the other, so a bundle id must not itself contain a marker
    // such as %2.
    return QStringLiteral(R"({"bundleId":"%1","kind":"app","label":"L","slot":%2})")
        .arg(QLatin1String(bundleId))
        .arg(slot)
        .toUtf8();
}

// The id and name go in without escaping, so they must not hold quotes or backslashes.
QByteArray deckJson(const char *id, const QByteArray &tiles, const char *name = "Deck")
{
    return QByteArray(R"({"id":")") + id + R"(","name":")" + name + R"(","tiles":[)" + tiles + "]}";
}

// The version is raw JSON text, not a number, so a test can also pass a string or a fraction.
QByteArray decksFileJson(const QByteArray &decks, const QByteArray &version = "1")
{
    return R"({"decks":[)" + decks + R"(],"version":)" + version + "}";
}

class DeckStoreTest : public ::testing::Test {
protected:
    DeckStoreTest() { keyloom::testing::ensureTestApplication(); }

    QString folder() const { return m_dir.filePath(QStringLiteral("KeyloomAgent")); }
    QString storage() const { return folder() + QStringLiteral("/decks.json"); }
    QString legacy() const { return folder() + QStringLiteral("/deck.json"); }

    // Declared first because the store's initialiser calls storage(), which reads this member.
    QTemporaryDir m_dir;
    FakeWorkspace m_workspace{{kOBS, kSteam, kDiscord}};
    DeckStore m_store{storage()};
};

} // namespace

TEST_F(DeckStoreTest, FirstStartWritesTheFittedDecksOnce)
{
    // The fixture has already built its store, so this also shows that building one creates no
    // folder.
    ASSERT_FALSE(QFileInfo::exists(folder()));
    await(m_store.prepareStorage(m_workspace.client()));
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    // Comparing bytes fixes the key order and the absence of blanks as well as the content. Each
    // deck counts its slots from 1.
    EXPECT_EQ(readBytes(storage()), kFittedFile);

    // An existing file is never rewritten by preparing, whatever is installed now.
    m_workspace.setInstalled({});
    await(m_store.prepareStorage(m_workspace.client()));
    EXPECT_EQ(readBytes(storage()), kFittedFile);
    EXPECT_FALSE(m_workspace.calledOnMainThread());
}

TEST_F(DeckStoreTest, StandardLocationIsInTheUserDataFolder)
{
    // Stands before the store, whose default paths are expected under this tree's data folder.
    TemporaryXdgTree xdg;
    const DeckStore store;
    EXPECT_EQ(store.storagePath(), xdg.dataHome() + QStringLiteral("/KeyloomAgent/decks.json"));
    EXPECT_EQ(store.legacyPath(), xdg.dataHome() + QStringLiteral("/KeyloomAgent/deck.json"));
    // Made without touching the disk.
    EXPECT_FALSE(QFileInfo::exists(xdg.dataHome() + QStringLiteral("/KeyloomAgent")));
}

TEST_F(DeckStoreTest, MigratesTheLegacyDeckOnce)
{
    const QString action = rawValue(BuiltinAction::volumeUp);
    // Slots 3 and 1, an application that is not installed, and an action.
    writeBytes(legacy(), deckJson("old", tileJson("org.example.NotInstalled", 3) + ","
                                             + R"({"actionId":")" + action.toUtf8() + R"(","bundleId":"","kind":"action","label":"Vol +","slot":1})",
                                  "My Deck"));
    await(m_store.prepareStorage(m_workspace.client()));

    EXPECT_FALSE(QFileInfo::exists(legacy()));
    const auto stored = await(m_store.readStoredDecks());
    // Stops the test here if there is no value, since the lines below dereference it.
    ASSERT_TRUE(stored);
    ASSERT_EQ(deckIds(*stored), (QStringList{"streaming", "gaming"}));
    // Refers into stored, which must stay alive and unchanged while the reference is used.
    const DeckTemplate &streaming = stored->at(0);
    // The name is taken over, but the old id gives way to the category's.
    EXPECT_EQ(streaming.name, QStringLiteral("My Deck"));
    // The application that is not installed survives: a migrated deck is taken as the user's own
    // and not fitted like a template.
    EXPECT_EQ(bundleIds(streaming), (QStringList{action, "org.example.NotInstalled"}));
    // The tiles are sorted by slot and then numbered anew: the action moves from second in the
    // file to slot 1, and slot 3 becomes 2.
    EXPECT_EQ(streaming.tiles[0].slot, 1);
    EXPECT_EQ(streaming.tiles[1].slot, 2);
    // The old file held one deck, so gaming comes from its template, fitted to what is installed.
    EXPECT_EQ(bundleIds(stored->at(1)), (QStringList{kSteam, kDiscord, kOBS}));
}

TEST_F(DeckStoreTest, RejectedLegacyDeckStaysAndDefaultsAreWritten)
{
    const struct {
        const char *name;
        QByteArray legacy;
    } rows[] = {
        {"same application twice", deckJson("old", tileJson("com.apple.Safari", 1) + "," + tileJson("com.apple.Safari", 2))},
        {"not a deck", "{\"id\":\"old\""},
        {"slot is a fraction", deckJson("old", tileJson("com.apple.Safari", 1).replace("\"slot\":1", "\"slot\":1.5"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // An existing decks file would end the preparation before it looked at the legacy deck, so
        // each row has to begin without one.
        QFile::remove(storage());
        writeBytes(legacy(), row.legacy);
        await(m_store.prepareStorage(m_workspace.client()));
        // The rejected file must keep its exact bytes, as it may be the user's sole copy of that
        // deck.
        EXPECT_EQ(readBytes(legacy()), row.legacy);
        EXPECT_EQ(readBytes(storage()), kFittedFile);
    }
}

TEST_F(DeckStoreTest, LegacyDeckStaysWhenTheNewFileCannotBeWritten)
{
    // A dangling link counts as no file, and the atomic write through it fails: its target's folder is
    // missing (root ignores permission bits, so they cannot make the write fail).
    QDir().mkpath(folder());
    // The target is relative to the link's own folder, so it points to missing/decks.json beside
    // the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("missing/decks.json"), storage()));
    const QByteArray legacyDeck = deckJson("old", tileJson("org.example.A", 1), "Old");
    writeBytes(legacy(), legacyDeck);

    await(m_store.prepareStorage(m_workspace.client()));
    // The legacy file may go only once its deck is stored elsewhere. Removing it first would lose
    // the deck in this case.
    EXPECT_EQ(readBytes(legacy()), legacyDeck);
    // The check follows the link, so it reports no file for as long as the target is absent.
    EXPECT_FALSE(QFileInfo::exists(storage()));
    // The same failure that preparing kept to itself reaches the caller of a direct write.
    EXPECT_THROW(await(m_store.writeDecks(1, {})), FileSystemError);

    // Tried again once the file can be written.
    QFile::remove(storage());
    // Removing the link took away the link itself, so the path is free and the migration can run
    // again.
    await(m_store.prepareStorage(m_workspace.client()));
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    // The name "Old" could not come from the defaults, so the deck was migrated and not replaced
    // by a template.
    EXPECT_EQ(await(m_store.deck(DeckCategoryID::streaming, m_workspace.client())).name, QStringLiteral("Old"));
}

TEST_F(DeckStoreTest, StoredDecksAreUsedAsStored)
{
    // Another version, an uninstalled application, gaps in the slots, a third deck of another id.
    const QByteArray file = decksFileJson(deckJson("streaming", tileJson("org.example.Gone", 5) + "," + tileJson("com.hnc.Discord", 9), "Live")
                                              + "," + deckJson("party", tileJson("org.example.P", 1)) + ","
                                              + deckJson("gaming", tileJson("com.valvesoftware.steam", 1)),
                                          "7");
    writeBytes(storage(), file);

    const DeckTemplate streaming = await(m_store.deck(DeckCategoryID::streaming, m_workspace.client()));
    EXPECT_EQ(streaming.name, QStringLiteral("Live"));
    // Discord and the missing application are both there: fitting applies to templates, not to
    // stored decks.
    EXPECT_EQ(bundleIds(streaming), (QStringList{"org.example.Gone", kDiscord}));
    EXPECT_EQ(streaming.tiles[0].slot, 5);
    EXPECT_EQ(streaming.tiles[1].slot, 9);

    const QList<DeckTemplate> served = await(m_store.servedDecks(m_workspace.client()));
    // The decks come in the order of the categories, and one whose id is no category is passed
    // over.
    EXPECT_EQ(deckIds(served), (QStringList{"streaming", "gaming"}));
    // Neither the other version nor the extra deck is a reason to rewrite the file when reading.
    EXPECT_EQ(readBytes(storage()), file);

    // The next write drops the third deck and stores version 1.
    await(m_store.resetDeck(DeckCategoryID::gaming, m_workspace.client()));
    const QByteArray rewritten = readBytes(storage());
    EXPECT_TRUE(rewritten.endsWith(R"(],"version":1})")) << rewritten.constData();
    EXPECT_FALSE(rewritten.contains("party"));
    const auto stored = await(m_store.readStoredDecks());
    ASSERT_TRUE(stored);
    EXPECT_EQ(deckIds(*stored), (QStringList{"streaming", "gaming"}));
    EXPECT_EQ(stored->at(0).name, QStringLiteral("Live"));
    // Every deck that is written is renumbered, the one that was not reset too.
    EXPECT_EQ(bundleIds(stored->at(0)), (QStringList{"org.example.Gone", kDiscord}));
    // Slot 9 has become 2, as the second tile of a deck that was merely carried along.
    EXPECT_EQ(stored->at(0).tiles[1].slot, 2);
    EXPECT_EQ(bundleIds(stored->at(1)), (QStringList{kSteam, kDiscord, kOBS}));
}

TEST_F(DeckStoreTest, MissingCategoryIsFittedFromItsTemplateWithoutWriting)
{
    // One deck is stored for two categories, so the file is readable but incomplete.
    const QByteArray file = decksFileJson(deckJson("streaming", tileJson("org.example.A", 1)));
    writeBytes(storage(), file);

    // Asking for one category fills in that category alone.
    const DeckTemplate gaming = await(m_store.deck(DeckCategoryID::gaming, m_workspace.client()));
    EXPECT_EQ(gaming.name, QStringLiteral("Gaming"));
    EXPECT_EQ(bundleIds(gaming), (QStringList{kSteam, kDiscord, kOBS}));

    // Fewer decks than categories: the defaults are served and the file is left alone.
    const QList<DeckTemplate> served = await(m_store.servedDecks(m_workspace.client()));
    // The stored streaming deck holds org.example.A, yet it is not served: with a category
    // missing, both decks come from the defaults.
    EXPECT_EQ(bundleIds(served.at(0)), (QStringList{kOBS, kDiscord}));
    EXPECT_EQ(readBytes(storage()), file);
}

TEST_F(DeckStoreTest, UnreadableFilesServeTheDefaultsAndKeepTheirBytes)
{
    const QByteArray streaming = deckJson("streaming", tileJson("org.example.A", 1));
    const QByteArray gaming = deckJson("gaming", tileJson("org.example.B", 1));
    // The rows cover wrong types, missing keys, broken syntax and a file without content. The last
    // one exists, so it counts as unreadable and not as absent.
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"slot is a fraction", decksFileJson(streaming + "," + deckJson("gaming", tileJson("org.example.B", 1).replace("\"slot\":1", "\"slot\":1.5")))},
        {"slot is a boolean", decksFileJson(streaming + "," + deckJson("gaming", tileJson("org.example.B", 1).replace("\"slot\":1", "\"slot\":true")))},
        {"version is a string", decksFileJson(streaming + "," + gaming, "\"1\"")},
        {"version is a fraction", decksFileJson(streaming + "," + gaming, "1.5")},
        {"no version", R"({"decks":[)" + streaming + "," + gaming + "]}"},
        {"no decks", R"({"version":1})"},
        {"decks is an object", R"({"decks":{},"version":1})"},
        {"a typo", decksFileJson(streaming + "," + gaming).replace("},{", "},,{")},
        {"trailing garbage", decksFileJson(streaming + "," + gaming) + "x"},
        {"empty", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeBytes(storage(), row.bytes);
        // An unreadable file gives an empty optional, not an exception.
        EXPECT_FALSE(await(m_store.readStoredDecks()).has_value());
        const QList<DeckTemplate> served = await(m_store.servedDecks(m_workspace.client()));
        ASSERT_EQ(deckIds(served), (QStringList{"streaming", "gaming"}));
        EXPECT_EQ(bundleIds(served.at(0)), (QStringList{kOBS, kDiscord}));
        // The damaged gaming deck has one tile; three show that the fitted template is served
        // instead.
        EXPECT_EQ(await(m_store.deck(DeckCategoryID::gaming, m_workspace.client())).tiles.size(), 3);
        // Checked after all three ways of reading have run. Writing defaults here would destroy
        // content the user might still repair.
        EXPECT_EQ(readBytes(storage()), row.bytes);
    }
}

TEST_F(DeckStoreTest, OversizedFileIsUnreadable)
{
    // Valid JSON, but far beyond any decks file: not read into memory.
    QByteArray huge = decksFileJson(deckJson("streaming", "") + "," + deckJson("gaming", ""));
    // Blanks after the opening brace are allowed in JSON. The 5 x 1024 x 1024 = 5,242,880 of them
    // change the size and nothing else, so the size alone causes the refusal.
    huge.insert(1, QByteArray(" ").repeated(5 * 1024 * 1024));
    writeBytes(storage(), huge);
    EXPECT_FALSE(await(m_store.readStoredDecks()).has_value());
    // The stored gaming deck has no tiles, so three can come only from the defaults.
    EXPECT_EQ(await(m_store.servedDecks(m_workspace.client())).at(1).tiles.size(), 3);
}

TEST_F(DeckStoreTest, SavingOverAnUnreadableFileKeepsItsBytesBeside)
{
    const QByteArray typo = "{\"decks\":[{\"id\":\"streaming\",,}], \"version\":1}";
    writeBytes(storage(), typo);

    // The file cannot be read, so the edit starts from the fitted default deck.
    DeckTemplate edited = await(m_store.deck(DeckCategoryID::streaming, m_workspace.client()));
    edited.name = QStringLiteral("Edited");
    await(m_store.saveDeck(edited, DeckCategoryID::streaming, m_workspace.client()));

    const auto stored = await(m_store.readStoredDecks());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at(0).name, QStringLiteral("Edited"));

    const QStringList copies = QDir(folder()).entryList({QStringLiteral("decks.json.unreadable-*")}, QDir::Files);
    // A single copy, even though the deck was read before it was saved: reading does not set bytes
    // aside.
    ASSERT_EQ(copies.size(), 1);
    // The suffix is a date and time to the second, such as 20200101T000000Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^decks\\.json\\.unreadable-\\d{8}T\\d{6}Z$")).match(copies[0]).hasMatch())
        << copies[0].toStdString();
    EXPECT_EQ(readBytes(QDir(folder()).filePath(copies[0])), typo);

    // A readable file is replaced without a copy.
    await(m_store.saveDeck(edited, DeckCategoryID::gaming, m_workspace.client()));
    // The one match is the copy from the first save. The pattern needs a dot after json, so
    // decks.json itself is not counted.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("decks.json.*")}, QDir::Files).size(), 1);
}

TEST_F(DeckStoreTest, UnreadableBytesAreKeptOncePerContent)
{
    const QByteArray typo = "{\"decks\":[,]}";
    writeBytes(storage(), typo);
    // Called directly, without a store, and returns the path under which the bytes are kept.
    const QString first = DeckFileSystem::keepUnreadableCopy(storage());
    // Nothing has changed since, so the existing copy is found again instead of a second one being
    // made.
    EXPECT_EQ(DeckFileSystem::keepUnreadableCopy(storage()).toStdString(), first.toStdString());

    // Equal bytes in a file of their own (not a second name of this one) count as kept too.
    ASSERT_TRUE(QFile::remove(first));
    // A time stamp long past ensures that the path returned below was found by comparing contents
    // and not made from the current time.
    const QString older = storage() + QStringLiteral(".unreadable-20200101T000000Z");
    writeBytes(older, typo);
    EXPECT_EQ(DeckFileSystem::keepUnreadableCopy(storage()).toStdString(), older.toStdString());

    // Other bytes get a copy of their own.
    writeBytes(storage(), "{\"decks\":[,,]}");
    const QString second = DeckFileSystem::keepUnreadableCopy(storage());
    EXPECT_NE(second.toStdString(), older.toStdString());
    EXPECT_EQ(readBytes(second), "{\"decks\":[,,]}");
    EXPECT_EQ(readBytes(older), typo);
    // These are the older copy and the second one; the first was removed above.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("decks.json.*")}, QDir::Files).size(), 2);
}

TEST_F(DeckStoreTest, SaveIsRefusedWhenTheUnreadableFileCannotBeKept)
{
    // A name so long that the copy's longer name is refused (ENAMETOOLONG), while the file itself could
    // be replaced.
    const QString name = QStringLiteral("decks") + QString(230, QLatin1Char('x')) + QStringLiteral(".json");
    // The name has 5 + 230 + 5 = 240 characters. The copy adds 12 for ".unreadable-" and 16 for
    // the time, which gives 268 and exceeds the usual limit of 255 for a file name.
    const QString path = folder() + QLatin1Char('/') + name;
    const QByteArray typo = "{\"decks\":[,]}";
    writeBytes(path, typo);
    DeckStore store(path);

    // Caught by hand because the error code matters too: it shows that the copy was what failed,
    // not some other step.
    try {
        await(store.saveDeck(DeckTemplates::gaming(), DeckCategoryID::gaming, m_workspace.client()));
        ADD_FAILURE() << "replaced a file whose bytes were not kept";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.code(), ENAMETOOLONG);
    }
    EXPECT_EQ(readBytes(path), typo);
    // Hidden files are listed as well, so a temporary file left behind by the refused save would
    // show up here.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), name.toStdString());

    // Without an unreadable file in the way the same save goes through.
    QFile::remove(path);
    await(store.saveDeck(DeckTemplates::gaming(), DeckCategoryID::gaming, m_workspace.client()));
    EXPECT_TRUE(await(store.readStoredDecks()).has_value());
}

TEST_F(DeckStoreTest, SavesOnAFullDiskFailAndLeaveTheFileAsItWas)
{
    // The macro introduces the variable disk, the path of a small file system that the test can
    // fill up.
    KEYLOOM_ON_SMALL_TMPFS(disk, 64);
    const QString path = disk + QStringLiteral("/KeyloomAgent/decks.json");
    const QByteArray typo = "{\"decks\":[,]}";
    const struct {
        const char *name;
        QByteArray before; // empty: the fitted decks of a first start
    } rows[] = {{"readable file", {}}, {"unreadable file", typo}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what the previous row left, since its files would otherwise enter into the count
        // of copies.
        QDir(QFileInfo(path).path()).removeRecursively();
        DeckStore store(path);
        if (row.before.isEmpty())
            await(store.prepareStorage(m_workspace.client()));
        else
            writeBytes(path, row.before);
        // Read back from disk, because in the first row the content comes from the preparation and
        // not from the table.
        const QByteArray before = readBytes(path);
        // Filled only after the starting file exists, or that file could not have been written.
        ASSERT_TRUE(test::fillFileSystem(disk));

        // Tried again and again, as a user does.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                await(store.saveDeck(DeckTemplates::gaming(), DeckCategoryID::gaming, m_workspace.client()));
                ADD_FAILURE() << "saved on a full disk";
            } catch (const FileSystemError &error) {
                EXPECT_EQ(error.code(), ENOSPC) << error.what();
            }
            // A reset writes the file too and must fail in the same way.
            EXPECT_THROW(await(store.resetDeck(DeckCategoryID::streaming, m_workspace.client())), FileSystemError);
            // Checked after each attempt, so damage done by one cannot be hidden by the next.
            EXPECT_EQ(readBytes(path), before);
        }
        const QStringList copies =
            QDir(QFileInfo(path).path()).entryList({QStringLiteral("decks.json.unreadable-*")}, QDir::Files);
        // Three rounds of a save and a reset make six failed writes, yet one copy at most, because
        // equal bytes are kept once. A readable file needs none.
        EXPECT_EQ(copies.size(), row.before.isEmpty() ? 0 : 1) << copies.join(' ').toStdString();

        // Once there is room again the save goes through.
        ASSERT_TRUE(QFile::remove(disk + QStringLiteral("/filler")));
        // Removing the filler also matters for the next row, which has to write its starting file
        // on the same disk.
        await(store.saveDeck(DeckTemplates::gaming(), DeckCategoryID::gaming, m_workspace.client()));
        EXPECT_TRUE(await(store.readStoredDecks()).has_value());
    }
}

TEST_F(DeckStoreTest, RefusedSavesLeaveTheFileAlone)
{
    // Gives the rows a known file, so that the bytes can be compared after each refusal.
    await(m_store.prepareStorage(m_workspace.client()));
    // One more than the limit of 24. The ids run from A0 to A24 without a repeat, so the check for
    // duplicates cannot be what refuses this deck.
    QList<DeckTile> tooMany;
    for (int i = 0; i < 25; ++i)
        tooMany.append(DeckTile::appTile(i + 1, QStringLiteral("A"), QStringLiteral("org.example.A%1").arg(i)));
    const QString safari = QStringLiteral("com.apple.Safari");

    const struct {
        const char *name;
        QList<DeckTile> tiles;
        DeckStoreError expected;
    } rows[] = {
        {"25 keys", tooMany, DeckStoreError::tooManyTiles(24)},
        {"same application twice",
         {DeckTile::appTile(1, "S", safari), DeckTile::appTile(2, "S", safari)},
         DeckStoreError::duplicateBundleId(safari)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            await(m_store.saveDeck(DeckTemplate(QStringLiteral("streaming"), QStringLiteral("X"), row.tiles),
                                   DeckCategoryID::streaming, m_workspace.client()));
            ADD_FAILURE() << "saved";
        } catch (const DeckStoreError &error) {
            // Compares the whole error, with the limit or the bundle id it carries, not just its
            // kind.
            EXPECT_EQ(error, row.expected);
        }
        // The tiles are judged before anything is written, so a refusal leaves no trace in the
        // file.
        EXPECT_EQ(readBytes(storage()), kFittedFile);
    }
}

TEST_F(DeckStoreTest, SaveRenumbersAndKeepsTheOtherDeck)
{
    await(m_store.prepareStorage(m_workspace.client()));
    // Given under another id and with gaps; saved under the category with slots 1 to n.
    const DeckTemplate edited(QStringLiteral("whatever"), QStringLiteral("Mine"),
                              {DeckTile::actionTile(7, BuiltinAction::volumeMute),
                               DeckTile::appTile(3, QStringLiteral("Gone"), QStringLiteral("org.example.Gone"))});
    await(m_store.saveDeck(edited, DeckCategoryID::gaming, m_workspace.client()));

    const auto stored = await(m_store.readStoredDecks());
    ASSERT_TRUE(stored);
    // The save names one category; the other deck is read from the file and written back with its
    // tiles.
    EXPECT_EQ(bundleIds(stored->at(0)), (QStringList{kOBS, kDiscord}));
    const DeckTemplate &gaming = stored->at(1);
    // The category given to the save decides the id, so "whatever" is not stored.
    EXPECT_EQ(gaming.id, QStringLiteral("gaming"));
    EXPECT_EQ(gaming.name, QStringLiteral("Mine"));
    // Slot 3 comes before slot 7, so the application leads although it was listed second. The two
    // then get slots 1 and 2.
    EXPECT_EQ(bundleIds(gaming), (QStringList{"org.example.Gone", rawValue(BuiltinAction::volumeMute)}));
    EXPECT_EQ(gaming.tiles[0].slot, 1);
    EXPECT_EQ(gaming.tiles[1].slot, 2);
}

TEST_F(DeckStoreTest, ResetWritesTheFittedTemplate)
{
    // There is no file at this point, so saving works without preparing the storage first.
    await(m_store.saveDeck(DeckTemplate(QStringLiteral("streaming"), QStringLiteral("Mine"), {}),
                           DeckCategoryID::streaming, m_workspace.client()));
    // Changed between the save and the reset, so the result shows that a reset fits the template
    // to what is installed at that moment.
    m_workspace.setInstalled({kDiscord});
    const DeckTemplate fresh = await(m_store.resetDeck(DeckCategoryID::streaming, m_workspace.client()));
    EXPECT_EQ(fresh.name, QStringLiteral("Streaming"));
    EXPECT_EQ(bundleIds(fresh), (QStringList{kDiscord}));
    const auto stored = await(m_store.readStoredDecks());
    ASSERT_TRUE(stored);
    // The caller gets the deck as it was stored, numbering included, and need not read it again.
    EXPECT_EQ(stored->at(0), fresh);
}

TEST_F(DeckStoreTest, WriteFailuresAreThrownAndReadsFallBack)
{
    // Each row puts something in the way that no write can get past, whatever the permissions of
    // the user running the test.
    const struct {
        const char *name;
        std::function<void(const QString &folder)> arrange;
    } rows[] = {
        {"a folder named decks.json", [](const QString &folder) { QDir().mkpath(folder + "/decks.json"); }},
        {"a file where the folder must be", [](const QString &folder) { writeBytes(folder, "not a folder"); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A folder for each row, since what one row puts there would spoil the next.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("KeyloomAgent"));
        row.arrange(folder);
        DeckStore store(folder + QStringLiteral("/decks.json"));

        // Two decks are served even though they cannot be stored, so a failed first write does not
        // reach the reader.
        EXPECT_EQ(await(store.servedDecks(m_workspace.client())).size(), 2);
        EXPECT_EQ(await(store.deck(DeckCategoryID::gaming, m_workspace.client())).tiles.size(), 3);
        // Saving must report the failure, because the caller would otherwise take the edit as
        // stored.
        EXPECT_THROW(await(store.saveDeck(DeckTemplates::gaming(), DeckCategoryID::gaming, m_workspace.client())),
                     FileSystemError);
        EXPECT_THROW(await(store.resetDeck(DeckCategoryID::streaming, m_workspace.client())), FileSystemError);
    }
}

TEST_F(DeckStoreTest, PrivateTemporaryFolderMustBeOurs)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("private"));
    {
        // The folder does not exist yet, so the store has to create it with the right permissions.
        DeckStore store(DeckStorageLocation::inPrivateFolder(root));
        await(store.prepareStorage(m_workspace.client()));
        struct stat status {};
        // Unlike stat, lstat does not follow a link, so the mode read is that of the path itself.
        ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &status), 0);
        // The mask drops the file type bits. What remains is full access for the owner and none
        // for others.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(readBytes(store.storagePath()), kFittedFile);
    }

    // This folder has the required mode and a valid decks file, so being reached through a link is
    // the one thing left to object to.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere + QStringLiteral("/KeyloomAgent"));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    writeBytes(elsewhere + QStringLiteral("/KeyloomAgent/decks.json"), kFittedFile);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString open = dir.filePath(QStringLiteral("open"));
    // The mode is set explicitly afterwards, because the one mkpath gives depends on the process's
    // umask.
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0755);

    for (const QString &untrusted : {link, open}) {
        SCOPED_TRACE(untrusted.toStdString());
        DeckStore store(DeckStorageLocation::inPrivateFolder(untrusted));
        // Behind the link there is a readable file, so the empty result means it was refused and
        // not that it was missing.
        EXPECT_FALSE(await(store.readStoredDecks()).has_value());
        // Readers still get the default decks, while the write below throws.
        EXPECT_EQ(await(store.servedDecks(m_workspace.client())).size(), 2);
        EXPECT_THROW(await(store.resetDeck(DeckCategoryID::gaming, m_workspace.client())), FileSystemError);
        // The refusal comes before any folder is created inside.
        EXPECT_FALSE(QFileInfo::exists(open + QStringLiteral("/KeyloomAgent")));
    }
    // The reset through the link must not have reached the file behind it.
    EXPECT_EQ(readBytes(elsewhere + QStringLiteral("/KeyloomAgent/decks.json")), kFittedFile);
}

TEST_F(DeckStoreTest, ServedDecksWriteOnlyWhereThereIsNoFile)
{
    // With no file present, serving the decks also stores them, as the first start does.
    const QList<DeckTemplate> served = await(m_store.servedDecks(m_workspace.client()));
    EXPECT_EQ(readBytes(storage()), kFittedFile);
    // What was served equals what was stored, so a caller sees the same decks before and after the
    // file exists.
    EXPECT_EQ(served, *await(m_store.readStoredDecks()));
    const QList<DeckTemplate> completed =
        await(m_store.completedDecks({DeckTemplate(QStringLiteral("gaming"), QStringLiteral("G"), {}),
                                      DeckTemplate(QStringLiteral("gaming"), QStringLiteral("Later"), {})},
                                     m_workspace.client()));
    // The missing streaming deck is added, and the order is that of the categories, not of the
    // list given.
    EXPECT_EQ(deckIds(completed), (QStringList{"streaming", "gaming"}));
    // Of two decks with the same id the first one counts.
    EXPECT_EQ(completed.at(1).name, QStringLiteral("G"));
    // The added deck is the fitted template, the same one served above.
    EXPECT_EQ(completed.at(0), served.at(0));
}
