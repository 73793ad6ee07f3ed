// The Shortcuts through the keyloom-shortcuts tool, over a private folder of 50 Shortcuts: the
// editor's list, one run of a Shortcut whose command is /bin/true, and the list parser alone.
#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

using namespace keyloom;

namespace {

#ifdef KEYLOOM_SHORTCUTS_TOOL
const QString tool = QStringLiteral(KEYLOOM_SHORTCUTS_TOOL);
#else
// Left empty when the build defines no tool path; main then exits with 1 before a benchmark runs.
const QString tool;
#endif

// Ties main to the benchmarks: main writes this many files, and BM_ShortcutsList reports an error
// for a list of another length.
constexpr int shortcutCount = 50;

// Pads the index with zeros to the 12 decimal digits of a UUID's last group, so 25 ends in
// 000000000025 and each index gives its own identifier.
QString identifier(int index)
{
    return QStringLiteral("0A1B2C3D-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
}

void BM_ShortcutsList(benchmark::State &state)
{
    const ShortcutsCatalog catalog(tool);
    for (auto _ : state) {
        const QList<CatalogShortcut> shortcuts = test::awaitTask(catalog.list());
        if (shortcuts.size() != shortcutCount)
            state.SkipWithError("wrong number of Shortcuts");
        benchmark::DoNotOptimize(shortcuts);
    }
}
BENCHMARK(BM_ShortcutsList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShortcutRun(benchmark::State &state)
{
    const ShortcutsRunner runner(tool);
    // Index 25 of 0 to 49, so it names a Shortcut main has written.
    const QString id = identifier(shortcutCount / 2);
    for (auto _ : state) {
        const ShortcutRunResult result = test::awaitTask(runner.run(id));
        if (!result.isOk())
            state.SkipWithError("the run failed");
    }
}
// Wall time, since CPU time of this thread would leave out the time spent waiting for the run.
BENCHMARK(BM_ShortcutRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseList(benchmark::State &state)
{
    QString output;
    for (int i = 0; i < 1000; ++i)
        output += QStringLiteral("Shortcut number %1 (%2)\n").arg(i).arg(identifier(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(ShortcutsCatalog::parseList(output));
}
BENCHMARK(BM_ParseList)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (tool.isEmpty()) {
        std::fprintf(stderr, "keyloom-shortcuts is not part of this build\n");
        return 1;
    }
    // Removed with its files when main returns, so it must outlive the benchmark run.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString folder = home.filePath(QStringLiteral("KeyloomAgent/Shortcuts"));
    QDir().mkpath(folder);
    for (int i = 0; i < shortcutCount; ++i) {
        // The file closes at the end of each pass, which flushes it before the benchmarks start.
        QFile file(QStringLiteral("%1/shortcut-%2.json").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
        const QJsonObject object {{"name", QStringLiteral("Shortcut %1").arg(i)},
                                  {"identifier", identifier(i)},
                                  {"command", QJsonArray {"/bin/true"}}};
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0)
            return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
