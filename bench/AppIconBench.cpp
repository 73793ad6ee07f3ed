// Application icons for 24 installed desktop entries, through the live workspace (GIO) and the
// icon theme: a cold provider (every icon looked up and rendered) and a warm one (cache hits: one
// entry lookup and one file date each). The entries and icons live in a private XDG tree.
#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/WorkspaceClient.h"
#include "KeyloomAgentCore/linux/IconThemeRenderer.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int entryCount = 24;

QTemporaryDir *tree = nullptr;
QStringList bundleIds;

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(content);
}

void writePng(const QString &path, int size, QRgb colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    // Some structure, so that PNG encoding has work to do.
    for (int y = 0; y < size; y += 4)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, 128, 255));
    if (!image.save(path, "PNG"))
        std::abort();
}

// A hicolor theme like a desktop's: 48, 128, 256 and scalable; a third of the icons each as
// small PNG, large PNG and SVG; entries named like real ones.
void writeTree()
{
    const QString data = tree->filePath(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/icons/hicolor/index.theme"),
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,32x32/apps,48x48/apps,64x64/apps,"
              "128x128/apps,256x256/apps,scalable/apps\n\n"
              "[16x16/apps]\nSize=16\nType=Threshold\n\n[32x32/apps]\nSize=32\nType=Threshold\n\n"
              "[48x48/apps]\nSize=48\nType=Threshold\n\n[64x64/apps]\nSize=64\nType=Threshold\n\n"
              "[128x128/apps]\nSize=128\nType=Threshold\n\n[256x256/apps]\nSize=256\nType=Threshold\n\n"
              "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    for (int i = 0; i < entryCount; ++i) {
        const QString id = QStringLiteral("org.keyloom.bench.App%1").arg(i);
        bundleIds.append(id);
        const QString icons = data + QStringLiteral("/icons/hicolor/");
        switch (i % 3) {
        case 0:
            writePng(icons + QStringLiteral("48x48/apps/%1.png").arg(id), 48, qRgb(200, 20, i * 10));
            break;
        case 1:
            writePng(icons + QStringLiteral("256x256/apps/%1.png").arg(id), 256, qRgb(20, 200, i * 10));
            break;
        default:
            writeFile(icons + QStringLiteral("scalable/apps/%1.svg").arg(id),
                      QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)"
                                     R"(<rect x="4" y="4" width="56" height="56" rx="12" fill="#%1"/>)"
                                     R"(<circle cx="32" cy="32" r="16" fill="white"/></svg>)")
                          .arg(0x203040 + i * 0x0a0000, 6, 16, QLatin1Char('0'))
                          .toUtf8());
            break;
        }
        writeFile(data + QStringLiteral("/applications/%1.desktop").arg(id),
                  "[Desktop Entry]\nType=Application\nName=App " + QByteArray::number(i) +
                      "\nExec=/bin/true\nIcon=" + id.toUtf8() + "\n");
    }
}

void fetchAll(keyloom::AppIconProvider &provider, const keyloom::WorkspaceClient &workspace)
{
    for (const QString &id : bundleIds) {
        const std::optional<keyloom::AppIconProvider::Icon> icon =
            keyloom::test::awaitTask(provider.icon(id, workspace));
        if (!icon)
            std::abort();
        benchmark::DoNotOptimize(icon->pngData.constData());
    }
}

void BM_AppIconsCold(benchmark::State &state)
{
    const keyloom::WorkspaceClient workspace = keyloom::WorkspaceClient::live();
    for (auto _ : state) {
        keyloom::AppIconProvider provider;
        fetchAll(provider, workspace);
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_AppIconsCold)->Unit(benchmark::kMillisecond);

void BM_AppIconsWarm(benchmark::State &state)
{
    const keyloom::WorkspaceClient workspace = keyloom::WorkspaceClient::live();
    keyloom::AppIconProvider provider;
    fetchAll(provider, workspace);
    for (auto _ : state)
        fetchAll(provider, workspace);
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_AppIconsWarm)->Unit(benchmark::kMillisecond);

// The renderer alone (theme lookup, decode, scale, PNG), on the calling thread.
void BM_IconThemeRender(benchmark::State &state)
{
    const keyloom::IconThemeRenderer renderer;
    for (auto _ : state)
        for (const QString &id : bundleIds)
            benchmark::DoNotOptimize(renderer.renderPng(id));
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(BM_IconThemeRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    tree = &dir;
    // Before GIO and QStandardPaths first read them.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("system")).toUtf8());
    writeTree();
    QGuiApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
