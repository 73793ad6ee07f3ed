// The deck store, warm: a snapshot of two full decks (24 keys each) and a save.
#include "KeyloomAgent/decks/DeckStore.h"

#include "protocol/BuiltinAction.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

using namespace keyloom;

namespace {

// Both fullDeck and benchWorkspace build their ids here, so the deck's applications are the
// installed ones: appId(1, 7) gives org.example.Deck1App7 in both.
QString appId(int deck, int index)
{
    return QStringLiteral("org.example.Deck%1App%2").arg(deck).arg(index);
}

// 20 applications, 2 actions and 2 Shortcuts.
DeckTemplate fullDeck(DeckCategoryID category, int deck)
{
    QList<DeckTile> tiles;
    // Applications take slots 1 to 20, since the slot is i + 1; the four tiles after them carry on
    // at 21 to 24.
    for (int i = 0; i < 20; ++i)
        tiles.append(DeckTile::appTile(i + 1, QStringLiteral("App %1").arg(i), appId(deck, i)));
    tiles.append(DeckTile::actionTile(21, BuiltinAction::volumeDown));
    tiles.append(DeckTile::actionTile(22, BuiltinAction::volumeUp));
    // The deck number is padded to twelve digits, so deck 1 ends in 000000000001. The second
    // group, 0000 or 1111, keeps the deck's two Shortcuts apart.
    tiles.append(DeckTile::shortcutTile(23, QStringLiteral("One"), QStringLiteral("0A1B2C3D-0000-4000-8000-%1").arg(deck, 12, 10, QLatin1Char('0'))));
    tiles.append(DeckTile::shortcutTile(24, QStringLiteral("Two"), QStringLiteral("0A1B2C3D-1111-4000-8000-%1").arg(deck, 12, 10, QLatin1Char('0'))));
    return DeckTemplate(rawValue(category), displayName(category), tiles);
}

WorkspaceClient benchWorkspace()
{
    // Shared by the two closures below, which outlive this function; the last one to go frees the
    // set.
    auto installed = std::make_shared<QSet<QString>>();
    for (int deck = 0; deck < 2; ++deck) {
        for (int i = 0; i < 20; ++i)
            installed->insert(appId(deck, i));
    }
    WorkspaceClient client;
    client.urlForApplication = [installed](const QString &id) -> std::optional<QString> {
        if (!installed->contains(id))
            return std::nullopt;
        return QStringLiteral("/usr/share/applications/") + id + QStringLiteral(".desktop");
    };
    // Every third application runs.
    client.runningApplication = [installed](const QString &id) -> std::optional<RunningApplicationClient> {
        // Chosen by the id's hash, so the share is about a third, and an id gets the same answer
        // at every call.
        if (!installed->contains(id) || qHash(id) % 3 != 0)
            return std::nullopt;
        return RunningApplicationClient{[] { return true; }};
    };
    client.openApplication = [](const QString &) -> QCoro::Task<bool> { co_return false; };
    return client;
}

// Providers with warm caches: every answer is ready at once.
DeckIconSources warmIcons()
{
    return DeckIconSources{
        [](QString bundleId) -> QCoro::Task<std::optional<QString>> {
            // The hash in hexadecimal, filled with zeros to 16 digits: 0x1f becomes fourteen zeros
            // and 1f.
            co_return QString::number(qHash(bundleId), 16).rightJustified(16, QLatin1Char('0'));
        },
        []() -> QCoro::Task<void> { co_return; },
        [](QString identifier) -> QCoro::Task<std::optional<QString>> {
            co_return QString::number(qHash(identifier), 16).rightJustified(16, QLatin1Char('0'));
        },
    };
}

// The order of the members matters: the store's path comes from dir, and both saves in the
// constructor need the store and the workspace.
struct Fixture {
    QTemporaryDir dir;
    DeckStore store{dir.filePath(QStringLiteral("KeyloomAgent/decks.json"))};
    WorkspaceClient workspace = benchWorkspace();

    Fixture()
    {
        QCoro::waitFor(store.saveDeck(fullDeck(DeckCategoryID::streaming, 0), DeckCategoryID::streaming, workspace));
        QCoro::waitFor(store.saveDeck(fullDeck(DeckCategoryID::gaming, 1), DeckCategoryID::gaming, workspace));
    }
};

Fixture &fixture()
{
    // Built at the first call, inside a benchmark, when main has already made the
    // QCoreApplication; a global object would run its saves before that.
    static Fixture instance;
    return instance;
}

void BM_DecksSnapshot(benchmark::State &state)
{
    Fixture &f = fixture();
    // Made outside the loop, as is the fixture, so that only the snapshot is timed.
    const DeckIconSources icons = warmIcons();
    qsizetype tiles = 0;
    for (auto _ : state) {
        const QList<DeckSnapshotPayload> decks = QCoro::waitFor(f.store.decksSnapshot(f.workspace, icons));
        tiles = decks.at(0).tiles.size() + decks.at(1).tiles.size();
        benchmark::DoNotOptimize(decks);
    }
    state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_DecksSnapshot)->Unit(benchmark::kMicrosecond);

void BM_SaveDeck(benchmark::State &state)
{
    Fixture &f = fixture();
    // The same deck that the fixture saved, so the saves leave the snapshot benchmark the same
    // content in whichever order the two run.
    const DeckTemplate deck = fullDeck(DeckCategoryID::gaming, 1);
    for (auto _ : state)
        QCoro::waitFor(f.store.saveDeck(deck, DeckCategoryID::gaming, f.workspace));
}
BENCHMARK(BM_SaveDeck)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
