// Key editing on the editor's state: drops that move and insert, capacity, duplicates, which operation
// clears which message line, how a drop payload is resolved, the first-Shortcut tip, Shortcut renames
// and the library search.
#include "KeyloomAgent/editor/DeckEditorState.h"
#include "KeyloomAgent/editor/DeckEditorTexts.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace keyloom;
using namespace keyloom::testing;

namespace {

// Exercises a DeckEditorState directly, with no window, store or phone, and compares the key list,
// the error line and the information line after an operation. Several tests are tables whose rows
// hold an operation and the outcome expected of it; where rows edit the deck, the loop builds a
// new state for each, so no row sees another's edits. Loading Shortcuts, saving and resetting take
// two steps: a begin call hands out a token, and the matching complete or fail call takes it back,
// with the test playing the part that would answer later. Keys are compared through their
// identifiers, and slot numbers are checked against positions separately.
const QString kDeckFull = QStringLiteral("A deck can have at most 24 tiles.");

// Lists the Shortcuts; `withIcons` false gives the icon hint in the information line.
void listShortcuts(DeckEditorState &state, const QList<CatalogShortcut> &shortcuts, bool withIcons = true)
{
    // The token ties the answer to this request: the list is handed over with the value that
    // beginning the load returned, so begin has to come first.
    const ShortcutsLoadRequest load = state.beginLoadShortcuts();
    QList<ShortcutIconImage> icons;
    if (withIcons) {
        // The identifier doubles as the image value. These tests look at names and message lines,
        // not at pictures, so one entry per Shortcut is enough to count as having icons.
        for (const CatalogShortcut &shortcut : shortcuts)
            icons.append(ShortcutIconImage{shortcut.identifier, QVariant(shortcut.identifier)});
    }
    state.completeLoadShortcuts(load.token, shortcuts, icons);
}

// One drop on a deck. The keys before and after are plain strings: a built-in action's raw value
// or an application identifier. The index is the slot dropped on and may lie past the last key;
// accepted is what handleDrop must return.
struct DropCase {
    const char *name;
    QStringList before;
    QString payload;
    int index;
    bool accepted;
    QStringList after;
};

class DropTable : public ::testing::TestWithParam<DropCase> {};

// Builds the deck from the row's strings, drops one payload and compares order, result and
// numbering. A refused drop goes through the same checks, with the deck before it as the expected
// order.
TEST_P(DropTable, MovesOrInsertsAtTheSlotAndRenumbers)
{
    const DropCase &c = GetParam();
    QList<DeckTile> tiles;
    for (const QString &key : c.before) {
        // A string that is no raw action value gives an empty optional and becomes an application
        // key, so one row can mix both: org.a followed by system.volume.up makes an application
        // key and then an action key.
        const std::optional<BuiltinAction> action = enumFromRaw<BuiltinAction>(key);
        tiles.append(action ? actionKey(*action) : appKey(key));
    }
    DeckEditorState state = streamingShown(tiles);

    EXPECT_EQ(state.handleDrop({c.payload}, c.index), c.accepted);
    EXPECT_EQ(keysOf(state.tiles()), c.after);
    // The order alone could be right while the keys still carry the slot numbers from before the
    // move, so the numbering is checked by itself.
    EXPECT_TRUE(slotsFollowPositions(state.tiles()));
}

// The raw value of the volumeUp action, which is also what a dragged volumeUp key carries.
const QString kUp = QStringLiteral("system.volume.up");

// The index is the position the key has afterwards, counted with the moved key already taken out.
// In org.a, org.b, org.c, moving org.a to 2 leaves org.b, org.c and puts org.a behind them. An
// index past the end means the end: org.b dropped at 10 becomes the last of three. The names
// become part of the test names, where GoogleTest wants unique ones of letters, digits and
// underscores, hence no spaces here.
INSTANTIATE_TEST_SUITE_P(
    Editing, DropTable,
    ::testing::Values(
        DropCase{"FirstToIndexTwo", {"org.a", "org.b", "org.c"}, "org.a", 2, true, {"org.b", "org.c", "org.a"}},
        DropCase{"LastToIndexZero", {"org.a", "org.b", "org.c"}, "org.c", 0, true, {"org.c", "org.a", "org.b"}},
        DropCase{"MiddlePastTheEnd", {"org.a", "org.b", "org.c"}, "org.b", 10, true, {"org.a", "org.c", "org.b"}},
        DropCase{"FirstToIndexOne", {"org.a", "org.b", "org.c"}, "org.a", 1, true, {"org.b", "org.a", "org.c"}},
        DropCase{"OntoItsOwnSlot", {"org.a", "org.b", "org.c"}, "org.b", 1, true, {"org.a", "org.b", "org.c"}},
        DropCase{"NewBetween", {"org.a", "org.b"}, "org.n", 1, true, {"org.a", "org.n", "org.b"}},
        DropCase{"NewOnEmptySlotAppends", {"org.a", "org.b"}, "org.n", 5, true, {"org.a", "org.b", "org.n"}},
        DropCase{"NewIntoEmptyDeck", {}, "org.n", 7, true, {"org.n"}},
        DropCase{"NewActionFirst", {"org.a", "org.b"}, kUp, 0, true, {kUp, "org.a", "org.b"}},
        DropCase{"ActionMoved", {"org.a", kUp}, kUp, 0, true, {kUp, "org.a"}},
        DropCase{"NotInstalledRefused", {"org.a", "org.b"}, "org.x", 0, false, {"org.a", "org.b"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Room is checked before anything else about a new key. On a full deck, adding a key that is
// already there reports the full deck and not the duplicate, and dropping an unknown application
// reports it too, though the same drop on a deck with room shows no message.
TEST(DeckEditorCapacity, AFullDeckRefusesNewKeysWithTheDeckFullLineButMovesItsOwn)
{
    const struct {
        const char *name;
        // The add calls give no result, so their rows return false themselves to fit the common
        // check; for them the deck size and the message carry the proof. The drop rows return what
        // the state reported.
        std::function<bool(DeckEditorState &)> operation; // whether the operation reports success
        bool changesTiles;
    } cases[] = {
        {"add app", [](DeckEditorState &s) { s.addApp(sampleApps()[0]); return false; }, false},
        {"add action", [](DeckEditorState &s) { s.addAction(BuiltinAction::volumeMute); return false; }, false},
        {"add Shortcut", [](DeckEditorState &s) { s.addShortcut("S", kShortcutOne, "bolt"); return false; }, false},
        {"add a key already there", [](DeckEditorState &s) { s.addApp(editorApp("org.filler3", "F")); return false; },
         false},
        {"drop new app", [](DeckEditorState &s) { return s.handleDrop({"org.a"}, 0); }, false},
        {"drop new action", [](DeckEditorState &s) { return s.handleDrop({kUp}, 0); }, false},
        {"drop new Shortcut", [](DeckEditorState &s) { return s.dropShortcut("S", kShortcutOne, 0); }, false},
        {"drop unknown app", [](DeckEditorState &s) { return s.handleDrop({"org.x"}, 0); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The filler keys are numbered from 0, so this deck holds org.filler0 to org.filler23.
        DeckEditorState state = streamingShown(appKeys(24));
        ASSERT_TRUE(state.isFull());
        EXPECT_FALSE(c.operation(state));
        EXPECT_EQ(state.tiles().size(), 24);
        EXPECT_EQ(state.errorMessage(), kDeckFull);
    }

    // Moving a key needs no free slot. The first key dropped at 23, the last index of 24 keys,
    // ends up last, and no deck-full line appears.
    DeckEditorState state = streamingShown(appKeys(24));
    EXPECT_TRUE(state.handleDrop({"org.filler0"}, 23));
    EXPECT_EQ(DeckEditorState::dragPayload(state.tiles().last()), QStringLiteral("org.filler0"));
    EXPECT_EQ(state.errorMessage(), std::nullopt);
}

// Being full means having at least 24 keys, not exactly 24. A test for equality would let a deck
// of 25 take a 26th key, and cutting the deck on loading would lose a key the user had stored.
TEST(DeckEditorCapacity, ADeckOfTwentyFiveFromTheFileIsKeptAndOnlyShrinks)
{
    DeckEditorState state = streamingShown(appKeys(25));
    EXPECT_EQ(state.tiles().size(), 25);
    EXPECT_TRUE(state.isFull());

    state.addAction(BuiltinAction::volumeUp);
    EXPECT_EQ(state.tiles().size(), 25);
    EXPECT_EQ(state.errorMessage(), kDeckFull);

    // The key from index 24 moves to the front, so moves work above the limit as well as at it.
    EXPECT_TRUE(state.handleDrop({"org.filler24"}, 0));
    EXPECT_EQ(DeckEditorState::dragPayload(state.tiles().first()), QStringLiteral("org.filler24"));

    // One removal brings the deck down to the limit, where it still counts as full; adding becomes
    // possible from 23 keys on. The keys behind the removed one move up and are renumbered.
    state.removeTile(3);
    EXPECT_EQ(state.tiles().size(), 24);
    EXPECT_TRUE(slotsFollowPositions(state.tiles()));
    EXPECT_TRUE(state.isFull());
    state.removeTile(24); // past the end now: nothing
    EXPECT_EQ(state.tiles().size(), 24);
}

// A refused add leaves the deck as it was and writes the error line alone. Identity goes by
// identifier: the Shortcut row offers another name for an identifier already on the deck and is
// still a duplicate.
TEST(DeckEditorDuplicates, AddingAKeyTwiceShowsItsTextAndKeepsTheInformationLine)
{
    const struct {
        const char *name;
        std::function<void(DeckEditorState &)> add;
        QString text;
    } cases[] = {
        {"app", [](DeckEditorState &s) { s.addApp(sampleApps()[0]); }, "org.a is already on the deck."},
        {"action", [](DeckEditorState &s) { s.addAction(BuiltinAction::volumeUp); }, kUp + " is already on the deck."},
        {"Shortcut", [](DeckEditorState &s) { s.addShortcut("Other name", kShortcutOne, "bolt"); },
         "That Shortcut is already on the deck."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeckEditorState state = streamingShown({appKey("org.a"), actionKey(BuiltinAction::volumeUp), shortcutKey(kShortcutOne)});
        // Listing without icons puts up the hint that has to survive. The listed Shortcut is not
        // the one on the deck, so the list renames no key here.
        listShortcuts(state, {{"Listed", kShortcutTwo}}, false);
        // Taken after the listing, as a list may rename keys; the comparison is then about the add
        // alone.
        const QList<DeckTile> before = state.tiles();
        c.add(state);
        EXPECT_EQ(state.errorMessage(), c.text);
        EXPECT_EQ(state.infoMessage(), DeckEditorTexts::shortcutIconsHintText());
        EXPECT_EQ(state.tiles(), before);
    }
}

// The built-in decks name Discord by its identifier on another platform; the installed desktop entry is
// com.discordapp.Discord. The key is that application: its card reads as on the deck, and neither Add nor
// a drop makes a second Discord key.
TEST(DeckEditorDuplicates, AKeyNamedByAnotherPlatformsIdentifierIsTheInstalledApplication)
{
    // The deck stores com.hnc.Discord while the installed application is com.discordapp.Discord,
    // so a plain comparison of the two strings would find nothing. Every question below is asked
    // with the installed identifier.
    DeckEditorState state;
    const EditorApp discord = editorApp(QStringLiteral("com.discordapp.Discord"), QStringLiteral("Discord"));
    state.setInstalledApps({discord, editorApp(QStringLiteral("org.a"), QStringLiteral("Alpha"))});
    showDeck(state, {appKey("org.a"), appKey("com.hnc.Discord")});

    EXPECT_TRUE(state.isAppInDeck(discord.bundleId));
    // An identifier that is neither on the deck nor another name for one of its keys has to read
    // as absent, or a lookup that answers yes to everything would pass.
    EXPECT_FALSE(state.isAppInDeck(QStringLiteral("org.b")));
    EXPECT_TRUE(state.appIdsInDeck().contains(discord.bundleId));
    EXPECT_FALSE(state.appIdsInDeck().contains(QStringLiteral("org.b")));
    state.addApp(discord);
    EXPECT_EQ(state.errorMessage(), "com.discordapp.Discord is already on the deck.");
    // The stored identifier stays as it was: recognising the key does not rewrite it, neither here
    // nor in the move that follows.
    EXPECT_EQ(keysOf(state.tiles()), QStringList({"org.a", "com.hnc.Discord"}));

    // Dropped on the first slot, the card moves the key there.
    EXPECT_TRUE(state.handleDrop({discord.bundleId}, 0));
    EXPECT_EQ(keysOf(state.tiles()), QStringList({"com.hnc.Discord", "org.a"}));
}

// Both lines are filled before each operation, so a row shows what was cleared, replaced or left
// alone. Accepted adds and moves clear the error; adding an action, and adding or moving a
// Shortcut, clears the information line too. A refused add replaces the error and keeps the
// information. Removing a key, choosing a tab or category, or a failed Shortcuts list touches
// neither line.
TEST(DeckEditorMessages, EachOperationClearsTheLinesItOwns)
{
    // The starting text of both lines: the error comes from adding org.a twice, the information
    // from a Shortcuts list without icons. A row naming these expects its line to be left alone.
    const std::optional<QString> error = QStringLiteral("org.a is already on the deck.");
    const std::optional<QString> info = DeckEditorTexts::shortcutIconsHintText();
    const std::optional<QString> none;
    const struct {
        const char *name;
        std::function<void(DeckEditorState &)> operation;
        std::optional<QString> errorAfter;
        std::optional<QString> infoAfter;
    } cases[] = {
        {"add app", [](DeckEditorState &s) { s.addApp(sampleApps()[3]); }, none, info},
        {"add action", [](DeckEditorState &s) { s.addAction(BuiltinAction::volumeMute); }, none, none},
        {"add Shortcut", [](DeckEditorState &s) { s.addShortcut("New", kShortcutThree, "bolt"); }, none, none},
        {"add duplicate action", [](DeckEditorState &s) { s.addAction(BuiltinAction::volumeUp); },
         kUp + " is already on the deck.", info},
        {"drop new app", [](DeckEditorState &s) { s.handleDrop({"org.n"}, 0); }, none, info},
        {"move action", [](DeckEditorState &s) { s.handleDrop({kUp}, 0); }, none, info},
        {"move Shortcut", [](DeckEditorState &s) { s.handleDrop({kShortcutOne}, 0); }, none, none},
        {"drop unknown app", [](DeckEditorState &s) { s.handleDrop({"org.x"}, 0); }, error, info},
        {"remove key", [](DeckEditorState &s) { s.removeTile(0); }, error, info},
        {"select tab", [](DeckEditorState &s) { s.selectTab(DeckEditorState::LibraryTab::actions); }, error, info},
        {"select category", [](DeckEditorState &s) { s.selectCategory(DeckCategoryID::gaming); }, error, info},
        {"deck load lands", [](DeckEditorState &s) { showDeck(s, {}, DeckCategoryID::gaming); }, none, none},
        {"Shortcuts list fails",
         [](DeckEditorState &s) { s.failLoadShortcuts(s.beginLoadShortcuts().token, "Could not list Shortcuts."); },
         error, info},
        {"Shortcuts list with icons", [](DeckEditorState &s) { listShortcuts(s, {{"Listed", kShortcutTwo}}); }, error,
         info},
        {"save fails",
         [](DeckEditorState &s) { s.failSave(s.beginSave()->token, "Could not save the deck."); },
         "Could not save the deck.", info},
        {"save reaches no phone",
         [](DeckEditorState &s) {
             // One token serves both halves of a save: first the deck is stored, then the push
             // reports how many phones it reached. With 0 phones the saved-without-phone text
             // takes the place of the icon hint.
             const quint64 token = s.beginSave()->token;
             s.completeSave(token);
             s.completePush(token, 0);
         },
         none, DeckEditorTexts::savedWithoutPhoneText()},
        {"reset lands",
         [](DeckEditorState &s) {
             // The same two halves as a save, again with 0 phones, yet a reset does not put up the
             // saved-without-phone text: the earlier information line stays. The deck handed to
             // completeReset becomes the one shown, here an empty one.
             const quint64 token = s.beginReset()->token;
             s.completeReset(token, deckOf({}));
             s.completePush(token, 0);
         },
         none, info},
        {"reset fails", [](DeckEditorState &s) { s.failReset(s.beginReset()->token, "Could not save the deck."); },
         "Could not save the deck.", info},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeckEditorState state = streamingShown({appKey("org.a"), actionKey(BuiltinAction::volumeUp), shortcutKey(kShortcutOne)});
        listShortcuts(state, {{"Listed", kShortcutTwo}}, false);
        // The order matters: the duplicate add sets the error and keeps the information line, so
        // both are present when the operation runs.
        state.addApp(sampleApps()[0]);
        // Without both lines in place the expectations below would say nothing, so the test stops
        // here if one is absent.
        ASSERT_EQ(state.errorMessage(), error);
        ASSERT_EQ(state.infoMessage(), info);

        c.operation(state);
        EXPECT_EQ(state.errorMessage(), c.errorAfter);
        EXPECT_EQ(state.infoMessage(), c.infoAfter);
    }
}

// Rows give a payload that fits more than one reading, or that fits a late one, and tell from the
// kind and label of the first key which reading won. Payloads after the first are ignored.
TEST(DeckEditorDrops, APayloadIsAnActionThenAListedShortcutThenAShortcutKeyThenAnApp)
{
    // The raw value of the mute action, also given to a listed Shortcut below. The key's label
    // tells them apart: Mute for the action, Shortcut Mute had the list been asked first.
    const QString kActionShaped = QStringLiteral("system.volume.mute");
    const struct {
        const char *name;
        QStringList payloads;
        bool accepted;
        DeckTileKind kind; // of the key at index 0 afterwards
        QString label;
    } cases[] = {
        {"action id that is also a listed Shortcut", {kActionShaped}, true, DeckTileKind::action, "Mute"},
        {"listed Shortcut, named by the list", {kShortcutOne}, true, DeckTileKind::shortcut, "Listed One"},
        {"listed Shortcut whose id is also an app", {"org.c"}, true, DeckTileKind::shortcut, "Listed C"},
        {"Shortcut key the list lacks keeps its label", {kShortcutThree}, true, DeckTileKind::shortcut, "Unlisted"},
        {"installed app", {"org.n"}, true, DeckTileKind::app, "New App"},
        {"only the first payload counts", {"org.n", kActionShaped}, true, DeckTileKind::app, "New App"},
        {"unknown Shortcut id is an app, not installed", {kShortcutTwo}, false, DeckTileKind::app, "ORG.A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The second key's Shortcut is absent from the list, so its drop can be recognised from
        // the deck alone; it moves from index 1 to 0 and keeps the label Unlisted.
        DeckEditorState state = streamingShown({appKey("org.a"), shortcutKey(kShortcutThree, "Unlisted")});
        listShortcuts(state, {{"Listed One", kShortcutOne}, {"Listed C", "org.c"}, {"Shortcut Mute", kActionShaped}});
        // Marks the slot as a drag over it would, to show that the drop takes the mark away
        // whether it is accepted or refused.
        state.setDropTarget(0, true);

        EXPECT_EQ(state.handleDrop(c.payloads, 0), c.accepted);
        // In the refused row nothing is inserted, so this reads the key that was there already:
        // org.a with its label ORG.A.
        EXPECT_EQ(state.tiles().first().kind, c.kind);
        EXPECT_EQ(state.tiles().first().label, c.label);
        EXPECT_EQ(state.dropTargetIndex(), std::nullopt);
        EXPECT_FALSE(state.isDeckDragActive());
        // Also holds for the refused row: on a deck with room, an application that is not
        // installed is turned away without a message.
        EXPECT_EQ(state.errorMessage(), std::nullopt);
    }

    // A drop that carries no payload is refused, but it still ends the drag. Returning early
    // without clearing would leave the slot highlighted with nothing over it.
    DeckEditorState state = streamingShown({appKey("org.a")});
    state.setDropTarget(0, true);
    EXPECT_FALSE(state.handleDrop({}, 0));
    EXPECT_EQ(state.dropTargetIndex(), std::nullopt);
    EXPECT_FALSE(state.isDeckDragActive());
}

// Entering slot 4 is reported before leaving slot 3, as can happen when a drag crosses from one
// slot to the next. If leaving cleared the mark without comparing the index, the late report for 3
// would wipe the mark on 4.
TEST(DeckEditorDrops, LeavingASlotClearsTheTargetOnlyWhenItIsTheMarkedOne)
{
    DeckEditorState state;
    state.setDropTarget(3, true);
    state.setDropTarget(4, true);
    state.setDropTarget(3, false);
    EXPECT_EQ(state.dropTargetIndex(), 4);
    EXPECT_TRUE(state.isDeckDragActive());
    state.setDropTarget(4, false);
    EXPECT_EQ(state.dropTargetIndex(), std::nullopt);
    EXPECT_FALSE(state.isDeckDragActive());
}

// The payload is the bundle identifier for an application, and the action or Shortcut identifier
// for the other kinds. Where that optional field is empty, the key's own id is used, so the key
// still drags with something a drop can look up.
TEST(DeckEditorDrops, AKeyIsDraggedWithWhatTheDropReads)
{
    DeckTile actionWithoutId = actionKey(BuiltinAction::volumeUp);
    actionWithoutId.actionId.reset();
    // A value found nowhere else, so the check can tell the fallback from the usual identifier.
    actionWithoutId.id = QStringLiteral("stored-id");
    DeckTile shortcutWithoutId = shortcutKey(kShortcutOne);
    shortcutWithoutId.shortcutIdentifier.reset();
    shortcutWithoutId.id = QStringLiteral("stored-shortcut-id");

    EXPECT_EQ(DeckEditorState::dragPayload(appKey("org.a")), QStringLiteral("org.a"));
    EXPECT_EQ(DeckEditorState::dragPayload(actionKey(BuiltinAction::volumeUp)), kUp);
    EXPECT_EQ(DeckEditorState::dragPayload(actionWithoutId), QStringLiteral("stored-id"));
    EXPECT_EQ(DeckEditorState::dragPayload(shortcutKey(kShortcutOne)), kShortcutOne);
    EXPECT_EQ(DeckEditorState::dragPayload(shortcutWithoutId), QStringLiteral("stored-shortcut-id"));
}

// The tip belongs to a deck gaining a Shortcut when it had none. Moving the one it has gains
// nothing, and an add refused for lack of room must not bring up a tip about a key that is not
// there.
TEST(DeckEditorShortcutTip, ShowsWhenTheDeckGetsItsFirstShortcutAndStays)
{
    const struct {
        const char *name;
        QList<DeckTile> deck;
        std::function<void(DeckEditorState &)> operation;
        bool tip;
    } cases[] = {
        {"add first", {appKey("org.a")}, [](DeckEditorState &s) { s.addShortcut("S", kShortcutTwo, "bolt"); }, true},
        {"add second", {shortcutKey(kShortcutOne)}, [](DeckEditorState &s) { s.addShortcut("S", kShortcutTwo, "bolt"); },
         false},
        {"drop first", {appKey("org.a")}, [](DeckEditorState &s) { s.dropShortcut("S", kShortcutTwo, 0); }, true},
        {"move the only one", {shortcutKey(kShortcutOne), appKey("org.a")},
         [](DeckEditorState &s) { s.dropShortcut("S", kShortcutOne, 1); }, false},
        {"refused when full", appKeys(24), [](DeckEditorState &s) { s.addShortcut("S", kShortcutTwo, "bolt"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeckEditorState state = streamingShown(c.deck);
        c.operation(state);
        EXPECT_EQ(state.showFirstShortcutTip(), c.tip);
    }

    // Once the tip is up, loading another deck and adding a Shortcut to that one leaves it
    // showing.
    DeckEditorState state = streamingShown({});
    state.addShortcut("S", kShortcutTwo, "bolt");
    showDeck(state, {appKey("org.a")}, DeckCategoryID::gaming);
    state.addShortcut("T", kShortcutOne, "bolt");
    EXPECT_TRUE(state.showFirstShortcutTip());
}

// Names in the list win over names stored in the deck. A rename changes the shown keys but not the
// saved ones, and that difference is what makes the deck read as unsaved without any edit by the
// user.
TEST(DeckEditorShortcutLabels, TheListRenamesShortcutKeysAndTheDeckReadsUnsaved)
{
    DeckTile withoutSymbol = DeckTile::shortcutTile(0, "Two old", kShortcutTwo);
    DeckTile carriesExtras = shortcutKey(kShortcutOne, "One old");
    carriesExtras.iconName = QStringLiteral("stale");
    carriesExtras.alternateBundleIds = QStringList{"org.z"};
    DeckTile withoutIdentifier = shortcutKey(kShortcutThree, "No id");
    // With no identifier the key cannot be matched to the list, so the listed name Three must not
    // reach it.
    withoutIdentifier.shortcutIdentifier.reset();
    DeckEditorState state = streamingShown({carriesExtras, appKey("org.a"), withoutSymbol, withoutIdentifier});

    // An empty list renames nothing.
    listShortcuts(state, {});
    EXPECT_FALSE(state.hasUnsavedChanges());

    // Two entries share the first identifier: the earlier name, One new, is the one used. The
    // entry for the second Shortcut repeats the name its key already has.
    listShortcuts(state, {{"One new", kShortcutOne}, {"One later", kShortcutOne}, {"Two old", kShortcutTwo},
                          {"Three", kShortcutThree}});
    const QList<DeckTile> &tiles = state.tiles();
    // Compared with a tile built anew from slot, name, identifier and symbol, not with a
    // relabelled copy of the old key. The first position carries slot number 1.
    EXPECT_EQ(tiles[0], DeckTile::shortcutTile(1, "One new", kShortcutOne, QStringLiteral("bolt.fill")));
    EXPECT_EQ(tiles[1], state.savedTiles()[1]);
    EXPECT_EQ(tiles[2], state.savedTiles()[2]); // the name is unchanged
    EXPECT_EQ(tiles[3], state.savedTiles()[3]);
    // The saved copy keeps the name it was loaded with; renaming it as well would hide the change
    // from the unsaved check below.
    EXPECT_EQ(state.savedTiles()[0].label, QStringLiteral("One old"));
    EXPECT_TRUE(state.hasUnsavedChanges());

    // A deck loaded while the list is known is renamed as it lands, with the default symbol where it had none.
    showDeck(state, {DeckTile::shortcutTile(0, "Stale", kShortcutTwo, std::nullopt)}, DeckCategoryID::gaming);
    // The slot 0 it was loaded with becomes 1, its position, and the name comes from the list
    // given earlier, which outlasts the change of deck.
    EXPECT_EQ(state.tiles()[0], DeckTile::shortcutTile(1, "Two old", kShortcutTwo, DeckTile::defaultShortcutSymbol));
    EXPECT_TRUE(state.hasUnsavedChanges());
}

TEST(DeckEditorShortcutLabels, KeysMissingFromTheListAreAllMissingWhileTheListIsEmpty)
{
    DeckEditorState state = streamingShown({shortcutKey(kShortcutOne), shortcutKey(kShortcutTwo), appKey("org.a")});
    // Application keys are not counted. The extra parentheses keep the macro from taking the comma
    // inside the braces as the start of another argument.
    EXPECT_EQ(state.missingShortcutIdentifiers(), (QSet<QString>{kShortcutOne, kShortcutTwo}));
    listShortcuts(state, {{"One", kShortcutOne}});
    EXPECT_EQ(state.missingShortcutIdentifiers(), QSet<QString>{kShortcutTwo});
}

// The text is matched against the shown labels, not the identifiers: vol leaves out Mute although
// that action's identifier, system.volume.mute, contains it.
TEST(DeckEditorSearch, FiltersEachLibraryByASubstringInAnyCase)
{
    // The label uses the true minus sign, so a search for that sign finds it while the keyboard
    // hyphen finds nothing.
    const QString minus = QStringLiteral("Vol \u2212");
    const QString plus = QStringLiteral("Vol +");
    const QString mute = QStringLiteral("Mute");
    // The text is taken literally and untrimmed. A single space finds the labels that contain one,
    // such as New App and Stream Start, and a plus sign is no pattern character. An empty text
    // filters nothing.
    const struct {
        QString search;
        QStringList apps;
        QStringList actions;
        QStringList shortcuts;
    } cases[] = {
        {"", {"Alpha", "Beta", "Gamma", "New App"}, {minus, plus, mute}, {"Stream Start", "Clip"}},
        {"vol", {}, {minus, plus}, {}},
        {"VOL", {}, {minus, plus}, {}},
        {"MUTE", {}, {mute}, {}},
        {"\u2212", {}, {minus}, {}},
        {"-", {}, {}, {}},
        {" ", {"New App"}, {minus, plus}, {"Stream Start"}},
        {"+", {}, {plus}, {}},
        {"a", {"Alpha", "Beta", "Gamma", "New App"}, {}, {"Stream Start"}},
        {"LI", {}, {}, {"Clip"}},
        {"zz", {}, {}, {}},
    };
    // One state serves all the rows, as setting a search text replaces the one before it and
    // changes no key.
    DeckEditorState state = streamingShown({});
    listShortcuts(state, {{"Stream Start", kShortcutOne}, {"Clip", kShortcutTwo}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        state.setSearchText(c.search);
        QStringList apps, actions, shortcuts;
        for (const EditorApp &app : state.filteredApps())
            apps.append(app.label);
        for (const BuiltinAction action : state.filteredActions())
            actions.append(DeckEditorTexts::actionLabel(action));
        for (const CatalogShortcut &shortcut : state.filteredShortcuts())
            shortcuts.append(shortcut.name);
        EXPECT_EQ(apps, c.apps);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(shortcuts, c.shortcuts);
    }

    // Choosing a tab empties the search, so text typed for one library does not silently filter
    // the next. The second round changes from applications to Shortcuts.
    state.setSearchText("al");
    state.selectTab(DeckEditorState::LibraryTab::apps);
    EXPECT_EQ(state.searchText(), QString());
    state.setSearchText("al");
    state.selectTab(DeckEditorState::LibraryTab::shortcuts);
    EXPECT_EQ(state.libraryTab(), DeckEditorState::LibraryTab::shortcuts);
    EXPECT_EQ(state.searchText(), QString());
}

// The note names whichever of the two applications is absent, in a fixed order with a space
// between the sentences, and there is no note once both are installed.
TEST(DeckEditorShortcutsTab, TheSuggestedShortcutNeedsCursorAndWisprFlow)
{
    const struct {
        QStringList labels;
        std::optional<QString> note;
    } cases[] = {
        {{"Alpha"}, QStringLiteral("Cursor isn\u2019t installed. Wispr Flow isn\u2019t installed.")},
        {{"cursor", "Alpha"}, QStringLiteral("Wispr Flow isn\u2019t installed.")},
        {{"Wispr Flow"}, QStringLiteral("Cursor isn\u2019t installed.")},
        {{"Cursor", "Wispr Flow"}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.labels.join(", ").toStdString());
        DeckEditorState state;
        QList<EditorApp> apps;
        // The identifiers are made up from the labels, so the applications can be recognised only
        // by label; the row with a lower-case label shows that case is ignored.
        for (const QString &label : c.labels)
            apps.append(editorApp("org." + label.toLower(), label));
        state.setInstalledApps(apps);
        EXPECT_EQ(state.missingVoiceAppsNote(), c.note);
    }
}

} // namespace
