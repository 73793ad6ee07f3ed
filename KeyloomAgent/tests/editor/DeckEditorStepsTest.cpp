// The editor's asynchronous steps, completed in the orders that matter: deck loads, saves, resets and
// their pushes, Shortcuts list loads; and the texts those steps show.
#include "KeyloomAgent/editor/DeckEditorState.h"
#include "KeyloomAgent/editor/DeckEditorTexts.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"

#include "KeyloomAgentCore/ShortcutsCatalogError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace keyloom;
using namespace keyloom::testing;

namespace {

// Tiles built here carry slot 0. The tests pass them through deckOf or showDeck, which number them
// 1 and 2, so expected values are compared with deckOf(...) and not with these lists directly.
// org.c is left out of the Streaming keys so that adding sampleApps()[2] is a real change.
const QList<DeckTile> kStreamingKeys = {appKey("org.a"), appKey("org.b")};
const QList<DeckTile> kGamingKeys = {appKey("org.c"), actionKey(BuiltinAction::volumeUp)};

// A save has two stages: completeSave hands back a push, and completePush ends the saving state
// and decides on closing. The edit is made between beginSave and completeSave, the moment when a
// result could overwrite newer work or close the window over it.
TEST(DeckEditorSave, SavesWhatWasThereWhenItStartedAndClosesOnlyIfNothingChangedSince)
{
    const struct {
        const char *name;
        std::function<void(DeckEditorState &)> meanwhile;
        bool closes;
    } cases[] = {
        {"nothing", [](DeckEditorState &) {}, true},
        {"a key added", [](DeckEditorState &s) { s.addApp(sampleApps()[2]); }, false},
        {"renamed", [](DeckEditorState &s) { s.setDeckName("Other"); }, false},
        {"renamed and back", [](DeckEditorState &s) { s.setDeckName("Other"); s.setDeckName("Streaming"); }, true},
        {"other category", [](DeckEditorState &s) { s.selectCategory(DeckCategoryID::gaming); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeckEditorState state = streamingShown(kStreamingKeys);
        const std::optional<SaveRequest> save = state.beginSave();
        ASSERT_TRUE(save);
        EXPECT_EQ(save->category, DeckCategoryID::streaming);
        EXPECT_EQ(save->deck, deckOf(kStreamingKeys));
        // Taken right after beginSave, so it is the content the request holds. It later has to
        // equal savedTiles, even when the screen has moved on.
        const QList<DeckTile> captured = state.tiles();

        c.meanwhile(state);
        // What the user sees after the edit. With "a key added" this is three tiles while captured
        // has two, and finishing the save must leave the three alone.
        const QList<DeckTile> edited = state.tiles();
        const EditorFollowUp pushing = state.completeSave(save->token);
        ASSERT_TRUE(pushing.push);
        EXPECT_TRUE(state.isSaving());
        const EditorFollowUp done = state.completePush(pushing.push->token, 1);

        EXPECT_EQ(done.dismiss, c.closes);
        EXPECT_FALSE(state.isSaving());
        EXPECT_EQ(state.tiles(), edited);
        // In the "other category" case Gaming is selected by now, so the saved copy no longer has
        // to describe Streaming and these checks do not apply.
        if (state.selectedCategory() == DeckCategoryID::streaming) {
            EXPECT_EQ(state.savedTiles(), captured);
            EXPECT_EQ(state.savedDeckName(), QStringLiteral("Streaming"));
            // Unsaved changes are judged by comparing values, not by whether an edit happened:
            // "renamed and back" ends equal to the saved deck, so it counts as unchanged and the
            // window may close.
            EXPECT_EQ(state.hasUnsavedChanges(), !c.closes);
        }
    }
}

// Position in the list decides the order, and the slot numbers follow it. A deck that arrives with
// slots 3, 1, 2 stays a, b, c on screen and is saved with slots 1, 2, 3.
TEST(DeckEditorSave, TheStoredOrderIsTheOrderOnScreen)
{
    DeckEditorState state;
    DeckTemplate stored = deckOf({});
    // Assigned after deckOf, because deckOf would renumber the tiles and hide the disagreement
    // between list order and slots that this test needs.
    stored.tiles = {appKey("org.a").withSlot(3), appKey("org.b").withSlot(1), appKey("org.c").withSlot(2)};
    state.completeLoadDeck(state.beginLoadDeck().token, stored);
    // Landing a deck does not sort it by slot; sorting would give b, c, a here.
    ASSERT_EQ(keysOf(state.tiles()), (QStringList{"org.a", "org.b", "org.c"}));

    const std::optional<SaveRequest> save = state.beginSave();
    ASSERT_TRUE(save);
    EXPECT_EQ(keysOf(save->deck.tiles), (QStringList{"org.a", "org.b", "org.c"}));
    EXPECT_TRUE(slotsFollowPositions(save->deck.tiles));
    // beginSave renumbers the tiles held by the state as well as those in the request. The two
    // then agree, which the check for no unsaved changes after the push relies on.
    EXPECT_TRUE(slotsFollowPositions(state.tiles()));

    state.completePush(state.completeSave(save->token).push->token, 1);
    EXPECT_FALSE(state.hasUnsavedChanges());
}

// Blanks are removed at both ends only, including the no-break space and the line separator, and
// the two spaces inside "In  side" survive. A name with nothing left becomes the category's own
// name.
TEST(DeckEditorSave, TheNameIsTrimmedAndFallsBackToTheCategoryName)
{
    const struct {
        QString typed;
        DeckCategoryID category;
        QString stored;
    } cases[] = {
        {"  My Deck \n", DeckCategoryID::streaming, "My Deck"},
        {"\tTabs\r\n", DeckCategoryID::gaming, "Tabs"},
        {"\u00A0Wide\u2028", DeckCategoryID::streaming, "Wide"},
        {"", DeckCategoryID::streaming, "Streaming"},
        {" \n\t ", DeckCategoryID::gaming, "Gaming"},
        {"In  side", DeckCategoryID::gaming, "In  side"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        DeckEditorState state;
        showDeck(state, kStreamingKeys, c.category);
        state.setDeckName(c.typed);
        const std::optional<SaveRequest> save = state.beginSave();
        ASSERT_TRUE(save);
        EXPECT_EQ(save->deck.name, c.stored);
        // The deck's id comes from the category, so renaming a deck never changes which deck is
        // stored.
        EXPECT_EQ(save->deck.id, rawValue(c.category));

        const EditorFollowUp done = state.completePush(state.completeSave(save->token).push->token, 1);
        EXPECT_EQ(state.savedDeckName(), c.stored);
        // The text field keeps what was typed; only the stored name is cleaned. After saving "  My
        // Deck \n" the field and the saved name "My Deck" differ, so the deck still reports
        // unsaved changes although nothing was edited since the save.
        EXPECT_EQ(state.deckName(), c.typed);
        EXPECT_EQ(state.hasUnsavedChanges(), c.typed != c.stored);
        EXPECT_TRUE(done.dismiss); // the state is what was saved, blanks included
    }
}

// The push reports how many phones it reached. One or more closes the window; zero or a negative
// count keeps it open with an information text, because the deck is stored but no phone shows it
// yet. Saving ends either way.
TEST(DeckEditorSave, TheWindowClosesByThePhonesThePushReached)
{
    const struct {
        int reached;
        bool closes;
        std::optional<QString> info;
    } cases[] = {
        {0, false, DeckEditorTexts::savedWithoutPhoneText()},
        {-1, false, DeckEditorTexts::savedWithoutPhoneText()},
        {1, true, std::nullopt},
        {3, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reached);
        DeckEditorState state = streamingShown(kStreamingKeys);
        const quint64 token = state.beginSave()->token;
        const EditorFollowUp done = state.completePush(state.completeSave(token).push->token, c.reached);
        EXPECT_EQ(done.dismiss, c.closes);
        EXPECT_EQ(state.infoMessage(), c.info);
        EXPECT_FALSE(state.isSaving());
    }
    // The table above compares against the function itself, so the wording has to be pinned
    // separately.
    EXPECT_EQ(DeckEditorTexts::savedWithoutPhoneText(),
              QStringLiteral("Saved on this computer \u2014 connect iPhone to update."));
}

// A failed save must be harmless: the third key stays on screen, the saved copy still has the two
// old keys, and the error is shown as given.
TEST(DeckEditorSave, AFailedSaveKeepsTheEditsAndTheSavedCopy)
{
    DeckEditorState state = streamingShown(kStreamingKeys);
    state.addApp(sampleApps()[2]);
    const QList<DeckTile> edited = state.tiles();
    const std::optional<SaveRequest> save = state.beginSave();
    const EditorFollowUp next = state.failSave(save->token, "A deck can have at most 24 tiles.");
    // With nothing stored there is nothing to push, nothing was waiting behind the save, and
    // closing would lose the edits.
    EXPECT_FALSE(next.push || next.save || next.reset || next.dismiss);
    EXPECT_EQ(state.errorMessage(), QStringLiteral("A deck can have at most 24 tiles."));
    EXPECT_EQ(state.tiles(), edited);
    EXPECT_EQ(state.savedTiles(), deckOf(kStreamingKeys).tiles);
    EXPECT_FALSE(state.isSaving());
}

// A report counts only if both its token and the current stage match. The push carries the same
// token as its save, so the token alone cannot tell an early or repeated report from a valid one.
TEST(DeckEditorSave, OneSaveAtATimeAndStaleReportsChangeNothing)
{
    DeckEditorState state = streamingShown(kStreamingKeys);
    const std::optional<SaveRequest> save = state.beginSave();
    ASSERT_TRUE(save);
    EXPECT_FALSE(state.beginSave()); // "Saving…" is disabled

    // A token that was never handed out is ignored, and the save in progress goes on.
    EXPECT_FALSE(state.completeSave(save->token + 100).push);
    EXPECT_FALSE(state.completePush(save->token, 1).dismiss); // not pushing yet
    EXPECT_TRUE(state.isSaving());
    const EditorFollowUp pushing = state.completeSave(save->token);
    ASSERT_TRUE(pushing.push);
    // The first report moved the save on to its push, so a second one must not start another push.
    EXPECT_FALSE(state.completeSave(save->token).push); // reported twice
    EXPECT_TRUE(state.completePush(save->token, 1).dismiss);
    // The push has already ended the save; a repeated report must not ask to close again.
    EXPECT_FALSE(state.completePush(save->token, 1).dismiss);
}

// Each switch starts another load without waiting for the earlier ones, so up to four are under
// way here. Whatever order they end in, the deck on screen has to be the one requested last.
TEST(DeckEditorLoads, OnlyTheLatestLoadLandsWhateverOrderTheyEndIn)
{
    DeckEditorState state;
    const DeckLoadRequest first = state.beginLoadDeck(); // streaming, at start-up
    const std::optional<DeckLoadRequest> second = state.selectCategory(DeckCategoryID::gaming);
    const std::optional<DeckLoadRequest> third = state.selectCategory(DeckCategoryID::streaming);
    const std::optional<DeckLoadRequest> fourth = state.selectCategory(DeckCategoryID::gaming);
    ASSERT_TRUE(second && third && fourth);
    EXPECT_EQ(fourth->category, DeckCategoryID::gaming);
    EXPECT_FALSE(state.selectCategory(DeckCategoryID::gaming)); // already selected: no reload

    struct Ending {
        quint64 token;
        DeckTemplate deck;
    };
    // The second and fourth loads are both for Gaming. Matching on category would let the stale
    // "Old gaming" deck in, so the token has to decide.
    std::vector<Ending> endings = {
        {first.token, deckOf(kStreamingKeys, DeckCategoryID::streaming)},
        {second->token, deckOf({appKey("org.stale")}, DeckCategoryID::gaming, "Old gaming")},
        {third->token, deckOf(kStreamingKeys, DeckCategoryID::streaming)},
        {fourth->token, deckOf(kGamingKeys, DeckCategoryID::gaming)},
    };
    // next_permutation visits all 24 orders only when it starts from the sorted one, and it needs
    // the same comparison as the sort.
    std::sort(endings.begin(), endings.end(), [](const Ending &a, const Ending &b) { return a.token < b.token; });
    do {
        // Every order starts from its own copy with all four loads still open, so one round cannot
        // affect the next.
        DeckEditorState copy = state;
        for (const Ending &ending : endings)
            copy.completeLoadDeck(ending.token, ending.deck);
        EXPECT_EQ(copy.tiles(), deckOf(kGamingKeys).tiles);
        EXPECT_EQ(copy.deckName(), QStringLiteral("Gaming"));
        EXPECT_FALSE(copy.hasUnsavedChanges());
    } while (std::next_permutation(endings.begin(), endings.end(),
                                   [](const Ending &a, const Ending &b) { return a.token < b.token; }));
}

// A save asked for during a load is remembered and not run at once. Running it would pair the
// Gaming category with the Streaming keys still on screen. The request comes back later as the
// follow-up of completeLoadDeck.
TEST(DeckEditorLoads, ASaveAskedForWhileTheDeckLoadsWaitsAndSavesTheLoadedDeck)
{
    DeckEditorState state = streamingShown(kStreamingKeys);
    state.addApp(sampleApps()[2]);
    const std::optional<DeckLoadRequest> load = state.selectCategory(DeckCategoryID::gaming);

    EXPECT_FALSE(state.beginSave()); // the Streaming keys are still on screen
    // No request was returned, yet the state already counts as saving. An empty result from
    // beginSave therefore does not mean that the wish was dropped.
    EXPECT_TRUE(state.isSaving());
    EXPECT_FALSE(state.beginSave());

    const EditorFollowUp loaded = state.completeLoadDeck(load->token, deckOf(kGamingKeys, DeckCategoryID::gaming));
    ASSERT_TRUE(loaded.save);
    EXPECT_EQ(loaded.save->category, DeckCategoryID::gaming);
    EXPECT_EQ(loaded.save->deck, deckOf(kGamingKeys, DeckCategoryID::gaming));
}

// Two empty results with different meanings: with no load under way the save is refused and
// forgotten, while during a load it waits. If that load is abandoned, the waiting save goes with
// it, or the editor would stay in its saving state.
TEST(DeckEditorLoads, NothingIsSavedBeforeADeckIsShownOrAfterItsLoadIsLost)
{
    DeckEditorState state;
    EXPECT_FALSE(state.beginSave());
    EXPECT_FALSE(state.isSaving());

    const DeckLoadRequest load = state.beginLoadDeck();
    EXPECT_FALSE(state.beginSave());
    EXPECT_TRUE(state.isSaving());
    const EditorFollowUp lost = state.abandonLoadDeck(load.token);
    EXPECT_FALSE(lost.save);
    EXPECT_FALSE(state.isSaving());
}

// The reset belongs to Streaming but ends when Gaming is selected. Its defaults must not replace
// the Gaming keys, whether they arrive before or after the Gaming deck itself.
TEST(DeckEditorResets, AResetEndingAfterACategorySwitchDoesNotLandInTheOtherDeck)
{
    for (const bool resetEndsFirst : {true, false}) {
        SCOPED_TRACE(resetEndsFirst ? "reset ends first" : "load ends first");
        DeckEditorState state = streamingShown(kStreamingKeys);
        const std::optional<ResetRequest> reset = state.beginReset();
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->category, DeckCategoryID::streaming);
        const std::optional<DeckLoadRequest> load = state.selectCategory(DeckCategoryID::gaming);
        const DeckTemplate streamingDefaults = deckOf({appKey("org.default")}, DeckCategoryID::streaming);

        if (resetEndsFirst) {
            state.completeReset(reset->token, streamingDefaults);
            state.completeLoadDeck(load->token, deckOf(kGamingKeys, DeckCategoryID::gaming));
        } else {
            state.completeLoadDeck(load->token, deckOf(kGamingKeys, DeckCategoryID::gaming));
            state.completeReset(reset->token, streamingDefaults);
        }
        // The push goes by the reset's own token. Reporting it must bring the saving state to an
        // end even though the reset's deck is no longer the one shown.
        state.completePush(reset->token, 1);
        EXPECT_EQ(state.tiles(), deckOf(kGamingKeys).tiles);
        EXPECT_EQ(state.deckName(), QStringLiteral("Gaming"));
        EXPECT_FALSE(state.isSaving());
    }
}

// A reset replaces the tiles on screen, unsaved additions included, but leaves the saved copy as
// it was. The defaults therefore show up as unsaved changes, and saving lasts until the push has
// ended.
TEST(DeckEditorResets, AResetLandsInItsOwnDeckAndLeavesTheSavedCopy)
{
    DeckEditorState state;
    showDeck(state, kGamingKeys, DeckCategoryID::gaming);
    state.addApp(sampleApps()[0]);
    const std::optional<ResetRequest> reset = state.beginReset();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->category, DeckCategoryID::gaming);
    EXPECT_TRUE(state.isSaving());

    const DeckTemplate defaults = deckOf({appKey("org.steam")}, DeckCategoryID::gaming, "Gaming");
    const EditorFollowUp pushing = state.completeReset(reset->token, defaults);
    ASSERT_TRUE(pushing.push);
    EXPECT_EQ(state.tiles(), defaults.tiles);
    EXPECT_EQ(state.savedTiles(), deckOf(kGamingKeys).tiles);
    EXPECT_TRUE(state.hasUnsavedChanges());
    EXPECT_TRUE(state.isSaving());

    // Unlike a save, a reset neither closes the window nor shows the text about a missing phone,
    // whatever the number of phones reached.
    for (const int reached : {0, 2}) {
        DeckEditorState copy = state;
        EXPECT_FALSE(copy.completePush(pushing.push->token, reached).dismiss);
        EXPECT_FALSE(copy.isSaving());
        EXPECT_EQ(copy.infoMessage(), std::nullopt);
    }
}

// A reset never overlaps a save or a deck load. It is held back and handed out in the follow-up of
// the step that ends the wait, so callers must look at the follow-up of failures too.
TEST(DeckEditorResets, AResetWaitsForTheSaveAndTheDeckLoadBeforeIt)
{
    // Asked for during a save: it starts once the save's push has ended, or once the save failed.
    for (const bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "save fails" : "save pushes");
        DeckEditorState state = streamingShown(kStreamingKeys);
        const std::optional<SaveRequest> save = state.beginSave();
        EXPECT_FALSE(state.beginReset());
        EditorFollowUp next;
        if (saveFails) {
            next = state.failSave(save->token, "Could not save the deck.");
        } else {
            const EditorFollowUp pushing = state.completeSave(save->token);
            // Storing the deck is not enough to release the reset; the save's push has to end
            // first.
            EXPECT_FALSE(pushing.reset);
            next = state.completePush(pushing.push->token, 1);
            EXPECT_FALSE(next.dismiss); // the reset asked for is not dropped by closing
        }
        ASSERT_TRUE(next.reset);
        EXPECT_EQ(next.reset->category, DeckCategoryID::streaming);
        // The state goes from the save straight to the reset without a moment in which it counts
        // as idle.
        EXPECT_TRUE(state.isSaving());
    }

    // Asked for while the other deck loads: it starts once the load has landed, for the deck asked for.
    DeckEditorState state = streamingShown(kStreamingKeys);
    const std::optional<DeckLoadRequest> load = state.selectCategory(DeckCategoryID::gaming);
    // Asked for after the switch, so the reset is meant for Gaming even though the Streaming keys
    // are still on screen.
    EXPECT_FALSE(state.beginReset());
    const EditorFollowUp loaded = state.completeLoadDeck(load->token, deckOf(kGamingKeys, DeckCategoryID::gaming));
    ASSERT_TRUE(loaded.reset);
    EXPECT_EQ(loaded.reset->category, DeckCategoryID::gaming);
    const DeckTemplate defaults = deckOf({appKey("org.steam")}, DeckCategoryID::gaming);
    state.completeReset(loaded.reset->token, defaults);
    EXPECT_EQ(state.tiles(), defaults.tiles);
}

TEST(DeckEditorResets, AFailedResetShowsItsErrorAndKeepsTheDeck)
{
    DeckEditorState state = streamingShown(kStreamingKeys);
    const std::optional<ResetRequest> reset = state.beginReset();
    state.failReset(reset->token, "Could not save the deck.");
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Could not save the deck."));
    EXPECT_EQ(state.tiles(), deckOf(kStreamingKeys).tiles);
    EXPECT_FALSE(state.isSaving());
}

// Unlike saves, list loads may overlap, and the newest token wins. An older load is ignored
// whether it succeeds or fails, so a late failure cannot replace a good list with an error.
TEST(DeckEditorShortcutsLoad, TheLatestListWinsWhateverOrderTheLoadsEndIn)
{
    const QList<CatalogShortcut> older = {{"Old", kShortcutOne}};
    const QList<CatalogShortcut> newer = {{"New", kShortcutTwo}};
    const struct {
        const char *name;
        std::function<void(DeckEditorState &, quint64 first, quint64 second)> endings;
    } cases[] = {
        {"in order", [&](DeckEditorState &s, quint64 a, quint64 b) {
             s.completeLoadShortcuts(a, older, {});
             s.completeLoadShortcuts(b, newer, {});
         }},
        {"older late", [&](DeckEditorState &s, quint64 a, quint64 b) {
             s.completeLoadShortcuts(b, newer, {});
             s.completeLoadShortcuts(a, older, {});
         }},
        {"older fails late", [&](DeckEditorState &s, quint64 a, quint64 b) {
             s.completeLoadShortcuts(b, newer, {});
             s.failLoadShortcuts(a, "Could not list Shortcuts (exit 1).");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeckEditorState state;
        const quint64 first = state.beginLoadShortcuts().token;
        const quint64 second = state.beginLoadShortcuts().token;
        c.endings(state, first, second);
        EXPECT_EQ(state.catalogShortcuts(), newer);
        EXPECT_EQ(state.shortcutsLoadState(), DeckEditorState::ShortcutsLoadState::loaded());
    }

    // Retry shows loading again while the old list stays until the new one lands.
    DeckEditorState state;
    state.completeLoadShortcuts(state.beginLoadShortcuts().token, older, {});
    const quint64 retry = state.beginLoadShortcuts().token;
    EXPECT_EQ(state.shortcutsLoadState(), DeckEditorState::ShortcutsLoadState::loading());
    EXPECT_EQ(state.catalogShortcuts(), older);
    // A failure of the latest load empties the list and the icons, so the old entries do not stay
    // beside the error.
    state.failLoadShortcuts(retry, "Could not parse the Shortcuts list.");
    EXPECT_EQ(state.shortcutsLoadState(),
              DeckEditorState::ShortcutsLoadState::failed("Could not parse the Shortcuts list."));
    EXPECT_TRUE(state.catalogShortcuts().isEmpty());
    EXPECT_TRUE(state.shortcutIcons().isEmpty());
}

// The hint appears when shortcuts are listed but not one has a usable icon. A single icon is
// enough to suppress it, and an empty list gives the empty state without a hint.
TEST(DeckEditorShortcutsLoad, IconsAreFoundInAnyCaseAndNoneAtAllGivesTheHint)
{
    // Contains letters, since the all-digit sample identifiers look the same in either case and
    // could not show that lookups ignore it.
    const QString upper = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    const struct {
        const char *name;
        QList<CatalogShortcut> list;
        // An invalid QVariant stands for an icon that could not be made, so entries in this list
        // do not by themselves count as icons.
        QList<ShortcutIconImage> icons;
        bool hint;
        DeckEditorState::ShortcutsLoadState::Kind state;
    } cases[] = {
        {"two listed, every icon failed", {{"One", kShortcutOne}, {"Two", kShortcutTwo}},
         {{kShortcutOne, QVariant()}, {kShortcutTwo, QVariant()}}, true,
         DeckEditorState::ShortcutsLoadState::Kind::loaded},
        {"listed, no icons", {{"One", kShortcutOne}}, {}, true, DeckEditorState::ShortcutsLoadState::Kind::loaded},
        {"one icon made", {{"One", kShortcutOne}, {"Two", upper}}, {{kShortcutOne, QVariant()}, {upper, QVariant(1)}},
         false, DeckEditorState::ShortcutsLoadState::Kind::loaded},
        {"empty list", {}, {}, false, DeckEditorState::ShortcutsLoadState::Kind::empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeckEditorState state;
        state.completeLoadShortcuts(state.beginLoadShortcuts().token, c.list, c.icons);
        EXPECT_EQ(state.infoMessage().has_value(), c.hint);
        EXPECT_EQ(state.shortcutsLoadState().kind, c.state);
    }

    DeckEditorState state;
    state.completeLoadShortcuts(state.beginLoadShortcuts().token, {{"Two", upper}}, {{upper, QVariant(7)}});
    EXPECT_EQ(state.shortcutIcon(upper), QVariant(7));
    EXPECT_EQ(state.shortcutIcon(upper.toLower()), QVariant(7));
    EXPECT_EQ(state.shortcutIcon(QStringLiteral("aaaaaaaa-BBBB-cccc-DDDD-eeeeeeeeeeee")), QVariant(7));
    // An identifier without an icon gives no value at all, not an invalid QVariant.
    EXPECT_EQ(state.shortcutIcon(kShortcutOne), std::nullopt);
}

// Saving blocks further saves, so a path that forgot to end it would leave the editor stuck. The
// paths cover failure and success of saves and resets, and saves that waited for a load.
TEST(DeckEditorSaving, IsSavingEndsOnEveryPath)
{
    const struct {
        const char *name;
        std::function<void(DeckEditorState &)> path;
    } cases[] = {
        {"save fails", [](DeckEditorState &s) { s.failSave(s.beginSave()->token, "x"); }},
        {"save, no phone",
         [](DeckEditorState &s) { s.completePush(s.completeSave(s.beginSave()->token).push->token, 0); }},
        {"save, phone", [](DeckEditorState &s) { s.completePush(s.completeSave(s.beginSave()->token).push->token, 1); }},
        {"reset fails", [](DeckEditorState &s) { s.failReset(s.beginReset()->token, "x"); }},
        {"reset pushes",
         [](DeckEditorState &s) { s.completePush(s.completeReset(s.beginReset()->token, deckOf({})).push->token, 0); }},
        {"save waiting for a lost load",
         [](DeckEditorState &s) {
             const auto load = s.selectCategory(DeckCategoryID::gaming);
             // Returns nothing because Gaming is still loading; the save waits and is dropped
             // together with the abandoned load.
             s.beginSave();
             s.abandonLoadDeck(load->token);
         }},
        {"save waiting behind a load, then fails",
         [](DeckEditorState &s) {
             const auto load = s.selectCategory(DeckCategoryID::gaming);
             s.beginSave();
             // The waiting save has no token until the load lands, so it is taken from the
             // follow-up of completeLoadDeck.
             s.failSave(s.completeLoadDeck(load->token, deckOf({}, DeckCategoryID::gaming)).save->token, "x");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A deck must already be shown, as the paths dereference the results of beginSave and
        // beginReset directly.
        DeckEditorState state = streamingShown(kStreamingKeys);
        c.path(state);
        EXPECT_FALSE(state.isSaving());
    }
}

// A failed listing shows its message with outer blanks removed and inner line breaks kept; if only
// blanks remain, the exit code is shown instead. Placeholders such as %@ inside the message are
// plain text and must not be filled in.
TEST(DeckEditorTextBuilders, FillTheirPlaceholders)
{
    using Error = ShortcutsCatalogError;
    const struct {
        Error error;
        QString text;
    } cases[] = {
        {Error::executableMissing(), "The shortcuts CLI is not available on this computer."},
        {Error::parseFailed(), "Could not parse the Shortcuts list."},
        {Error::listFailed(1, "  \n\t "), "Could not list Shortcuts (exit 1)."},
        {Error::listFailed(-2, ""), "Could not list Shortcuts (exit -2)."},
        {Error::listFailed(1, "boom\n"), "Could not list Shortcuts: boom"},
        {Error::listFailed(3, " two\nlines "), "Could not list Shortcuts: two\nlines"},
        {Error::listFailed(4, "a %@ b %d"), "Could not list Shortcuts: a %@ b %d"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DeckEditorTexts::shortcutsErrorText(c.error), c.text);
        // The same error wrapped in an exception pointer has to give the same text, since a failed
        // load can report it that way; other standard exceptions show their what() text.
        EXPECT_EQ(DeckEditorTexts::shortcutsFailureText(std::make_exception_ptr(c.error)), c.text);
    }
    EXPECT_EQ(DeckEditorTexts::shortcutsFailureText(std::make_exception_ptr(std::runtime_error("spawn failed"))),
              QStringLiteral("spawn failed"));

    // The count is not capped at the limit: 25 of 24 is shown as it is.
    EXPECT_EQ(DeckEditorTexts::keysUsedCaption(25, 24), QStringLiteral("\u00B7 25 / 24 keys used"));
    EXPECT_EQ(DeckEditorTexts::categoryTitle(DeckCategoryID::gaming), QStringLiteral("Gaming"));
    // The label uses the minus sign U+2212, not a hyphen, so a search for "Vol -" will not find
    // it.
    EXPECT_EQ(DeckEditorTexts::actionLabel(BuiltinAction::volumeDown), QStringLiteral("Vol \u2212"));
    EXPECT_EQ(DeckEditorTexts::deckFullText(), QStringLiteral("A deck can have at most 24 tiles."));
}

} // namespace
