#pragma once

#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/editor/DeckEditorState.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"
#include "KeyloomAgent/tests/support/TemporaryXdgTree.h"

#include "protocol/DeckTemplate.h"
#include "protocol/DeckTile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts (found by argument-dependent lookup: QString is in the global namespace).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace keyloom::testing {

inline const QString kShortcutOne = QStringLiteral("11111111-1111-1111-1111-111111111111");
inline const QString kShortcutTwo = QStringLiteral("22222222-2222-2222-2222-222222222222");
inline const QString kShortcutThree = QStringLiteral("33333333-3333-3333-3333-333333333333");

inline EditorApp editorApp(const QString &bundleId, const QString &label)
{
    return EditorApp{label, bundleId, label.toLower(), QVariant(), QVariant()};
}

// Alpha, Beta, Gamma, New App (org.a, org.b, org.c, org.n); org.x is not installed.
inline QList<EditorApp> sampleApps()
{
    return {editorApp(QStringLiteral("org.a"), QStringLiteral("Alpha")),
            editorApp(QStringLiteral("org.b"), QStringLiteral("Beta")),
            editorApp(QStringLiteral("org.c"), QStringLiteral("Gamma")),
            editorApp(QStringLiteral("org.n"), QStringLiteral("New App"))};
}

inline DeckTile appKey(const QString &bundleId)
{
    return DeckTile::appTile(0, bundleId.toUpper(), bundleId);
}

inline DeckTile actionKey(BuiltinAction action)
{
    return DeckTile::actionTile(0, action);
}

inline DeckTile shortcutKey(const QString &identifier, const QString &label = QStringLiteral("Old name"))
{
    return DeckTile::shortcutTile(0, label, identifier, QStringLiteral("bolt.fill"));
}

// `n` application keys that are not in the library.
inline QList<DeckTile> appKeys(int n)
{
    QList<DeckTile> tiles;
    for (int i = 0; i < n; ++i)
        tiles.append(appKey(QStringLiteral("org.filler%1").arg(i)));
    return tiles;
}

// The deck as the store would hand it: the tiles in the given order, slots 1 to n.
inline DeckTemplate deckOf(QList<DeckTile> tiles, DeckCategoryID category = DeckCategoryID::streaming,
                           const QString &name = QString())
{
    for (qsizetype i = 0; i < tiles.size(); ++i)
        tiles[i] = tiles[i].withSlot(i + 1);
    return DeckTemplate(rawValue(category), name.isEmpty() ? displayName(category) : name, tiles);
}

// Loads the deck of the selected category (selecting `category` first) and lands it.
inline void showDeck(DeckEditorState &state, const QList<DeckTile> &tiles,
                     DeckCategoryID category = DeckCategoryID::streaming)
{
    const std::optional<DeckLoadRequest> switched = state.selectCategory(category);
    const DeckLoadRequest load = switched ? *switched : state.beginLoadDeck();
    state.completeLoadDeck(load.token, deckOf(tiles, category));
}

// The sample applications, and the Streaming deck with these keys shown.
inline DeckEditorState streamingShown(const QList<DeckTile> &tiles)
{
    DeckEditorState state;
    state.setInstalledApps(sampleApps());
    showDeck(state, tiles);
    return state;
}

// What each key is dragged with, in deck order.
inline QStringList keysOf(const QList<DeckTile> &tiles)
{
    QStringList keys;
    for (const DeckTile &tile : tiles)
        keys.append(DeckEditorState::dragPayload(tile));
    return keys;
}

inline bool slotsFollowPositions(const QList<DeckTile> &tiles)
{
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        if (tiles[i].slot != i + 1)
            return false;
    }
    return true;
}

// A private XDG tree, a temporary folder holding the decks file and the Shortcuts tool, the workspace and
// the real deck store over that file.
class EditorFilesTest : public ::testing::Test {
protected:
    TemporaryXdgTree m_xdg;
    QTemporaryDir m_dir;
    QString m_decksPath = m_dir.filePath("decks.json");
    QString m_tool;
    FakeWorkspace m_workspace;
    DeckStore m_store{m_decksPath};
};

} // namespace keyloom::testing
