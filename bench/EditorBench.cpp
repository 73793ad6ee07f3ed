/*
 * Opens the deck editor over generated applications, icons, Shortcuts and decks, and supplies the
 * clocks, recorders and waits that its benchmarks measure with. benchmarkMain sets up the
 * application, builds one EditorBench, which writes the files, and publishes it through running()
 * while the benchmarks run. A run calls present(), waits until loaded() holds, reads the
 * FrameRecorder attached as the window is shown, and ends with close(). All times come from
 * nowMs(), so frames, ticks and a run's own marks can be compared directly. Windows, recorders and
 * waits belong to the main thread.
 */
#include "EditorBench.h"

#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/TestApplication.h"

#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/GlassDeckTileView.h"

#include "protocol/DeckTemplate.h"
#include "protocol/DeckTile.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSGRendererInterface>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(KeyloomEditorPlugin)

namespace keyloom::bench {

using keyloom::testing::TemporaryXdgTree;

namespace {

#ifdef KEYLOOM_SHORTCUTS_TOOL
const QString shortcutsTool = QStringLiteral(KEYLOOM_SHORTCUTS_TOOL);
#else
const QString shortcutsTool;
#endif

const QElapsedTimer &clock()
{
    // Started by the first call and shared by all later ones; startApplication makes that call.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started;
}

QtMessageHandler previousHandler = nullptr;

// The offscreen platform cannot stack windows and says so at every raise: once per open.
void dropRaiseNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("This plugin does not support raise()"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

QString appId(int index)
{
    // Also the name of the application's .desktop file and the id in the deck's tiles, so the
    // three must agree: index 7 gives io.keyloom.bench.App007.
    return QStringLiteral("io.keyloom.bench.App%1").arg(index, 3, 10, QLatin1Char('0'));
}

// Names like a desktop's: two words out of short lists, so that sorting and search see varied text.
QString appLabel(int index)
{
    static const char *const first[] = {"Photo", "Sound", "Code", "Mail", "Map", "Note", "Paint", "Chat",
                                        "Video", "Disk", "Font", "Web", "Task", "Game", "Text", "Color"};
    static const char *const second[] = {"Studio", "Viewer", "Editor", "Manager", "Player", "Browser",
                                         "Monitor", "Mixer", "Reader", "Tracker", "Board", "Lab", "Desk"};
    // The second list moves on once per 16 indexes: 37 takes first[5] and second[2], giving "Note
    // Editor 37". Index 199 reaches second[12], the last word, so no pair of words repeats within
    // 200 applications.
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(first[index % 16]), QLatin1String(second[(index / 16) % 13]))
        .arg(index);
}

QString shortcutId(int index)
{
    return QStringLiteral("0A1B2C3D-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
}

// An icon as a desktop ships one: a rounded square with a gradient, a disc and some strokes, so that
// PNG has real work to do.
void writeIcon(const QString &path, int size, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, size, size);
        gradient.setColorAt(0, colour.lighter(135));
        gradient.setColorAt(1, colour.darker(150));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88), size * 0.2, size * 0.2);
        painter.setBrush(QColor(255, 255, 255, 170));
        painter.drawEllipse(QRectF(size * 0.3, size * 0.28, size * 0.4, size * 0.4));
        painter.setPen(QPen(colour.darker(220), size / 40.0));
        // The left ends step by 0.03 of the size and the right ends by 0.02, so the strokes fan
        // out: the first falls from 0.70 to 0.72, the last rises from 0.85 to 0.82.
        for (int k = 0; k < 6; ++k)
            painter.drawLine(QPointF(size * 0.2, size * (0.7 + k * 0.03)), QPointF(size * 0.8, size * (0.72 + k * 0.02)));
    }
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

double nowMs()
{
    return clock().nsecsElapsed() / 1e6;
}

double percentile(QList<double> samples, double fraction)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype rank = qsizetype(std::ceil(fraction * samples.size()));
    return samples[std::clamp<qsizetype>(rank - 1, 0, samples.size() - 1)];
}

double maxOf(const QList<double> &samples)
{
    return samples.isEmpty() ? 0 : *std::max_element(samples.cbegin(), samples.cend());
}

// The stretches before the first time and after the last one count too. For times 5, 12 and 30
// between 10 and 40, 5 is skipped and the gaps are 2, 18 and 10, so the answer is 18. With no time
// inside, it is the whole span.
double longestGap(const QList<double> &times, double from, double to)
{
    double previous = from;
    double longest = 0;
    for (const double time : times) {
        if (time <= from)
            continue;
        if (time > to)
            break;
        longest = std::max(longest, time - previous);
        previous = time;
    }
    return std::max(longest, to - previous);
}

// A running total for the thread, so a cost is the difference of two readings, both taken on the
// main thread.
double mainThreadCpuMs()
{
    // The calling thread's own use, user and system.
    rusage spent{};
    getrusage(RUSAGE_THREAD, &spent);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(spent.ru_utime) + ms(spent.ru_stime);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the loop now and then, so the deadline is seen when nothing else happens.
    QTimer wake;
    wake.start(20);
    // The condition is tested before the first wait, so one that already holds returns without
    // handling an event. It may run many times and once more after the loop, so it must bear
    // repeating.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

void startApplication()
{
    previousHandler = qInstallMessageHandler(dropRaiseNotes);
    // The platform is chosen when the application is made, so the variable and the screen file
    // must be in place before ensureTestApplication().
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // The offscreen screen is 800 x 600 unless told: the editor would open shortened.
        static QTemporaryDir config;
        const QString path = config.filePath(QStringLiteral("screens.json"));
        const QJsonObject screen{{"name", "Screen"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                 {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}};
        TemporaryXdgTree::writeFile(path, QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    }
    // Qt Quick takes the graphics API only before its first window exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    keyloom::testing::ensureTestApplication();
    // Each run closes its window, which must not ask the application to quit before the next run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    DeckTypography::registerFonts();
    // The clock starts here, not at the first sample.
    nowMs();
}

// The window is the parent, so the recorder goes with it, and the QPointer in EditorBench turns
// null; copy the samples out before closing.
FrameRecorder::FrameRecorder(QQuickWindow *window, bool drive)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
    connect(window, &QQuickWindow::frameSwapped, this, [this, drive] {
        swapMs.append(nowMs());
        if (drive && m_window)
            m_window->update();
    });
    connect(window, &QQuickWindow::afterFrameEnd, this, [this] {
        const double end = nowMs();
        frameEndMs.append(end);
        // A frame whose start was not seen adds an end but no duration, so frameMs can be shorter
        // than frameEndMs. A start at 100 and an end at 107.5 record 7.5.
        if (m_frameStart >= 0)
            frameMs.append(end - m_frameStart);
        // Each start serves one frame only.
        m_frameStart = -1;
    });
}

// The filter runs before the window handles the event, so the start lies ahead of the drawing. If
// two such events come before a frame ends, the later one is the start.
bool FrameRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // The software render loop draws on an update request, and at once on an exposure.
    if (watched == m_window && (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose))
        m_frameStart = nowMs();
    return QObject::eventFilter(watched, event);
}

TickRecorder::TickRecorder()
{
    // A coarse timer may shift its ticks, which would look like stalls.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tickMs.append(nowMs()); });
    m_timer.start();
}

double TickRecorder::longestGap(double from, double to) const
{
    // The ticks are ascending, as the free function needs, because the clock never runs back. The
    // qualifier is needed, since this method hides that function's name.
    return bench::longestGap(tickMs, from, to);
}

// Makes the recorder of the editor's window when the window is shown, before its first frame.
class EditorBench::ShowWatcher : public QObject {
public:
    std::function<void(QQuickWindow *)> onShow;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && onShow) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                // Emptied before the call, so the watcher serves one window for each present(); a
                // further window shown meanwhile gets no recorder.
                const auto shown = std::exchange(onShow, nullptr);
                shown(window);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

EditorBench::EditorBench()
    : m_watcher(std::make_unique<ShowWatcher>())
{
    // benchmarkMain catches this, prints the message and returns 1.
    if (shortcutsTool.isEmpty())
        throw std::runtime_error("keyloom-shortcuts is not part of this build");
    // The default look and motion, whatever this desktop's settings are.
    DesktopAppearance::setShared(&m_appearance);
    writeTree();
}

EditorBench::~EditorBench()
{
    // The window must be gone before the appearance is withdrawn and the members, among them the
    // store it was presented with, are destroyed.
    close();
    DesktopAppearance::setShared(nullptr);
}

void EditorBench::writeTree()
{
    const QString system = m_xdg.dataDir(0);
    const QString hicolor = system + QStringLiteral("/icons/hicolor");
    TemporaryXdgTree::writeFile(hicolor + QStringLiteral("/index.theme"),
                                "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,128x128/apps,256x256/apps\n\n"
                                "[48x48/apps]\nSize=48\nType=Threshold\n\n[128x128/apps]\nSize=128\nType=Threshold\n\n"
                                "[256x256/apps]\nSize=256\nType=Threshold\n");
    const auto themeIcon = [&](const QString &name, const QColor &colour) {
        // Three files for each name, one for each folder that index.theme lists.
        for (const int size : {48, 128, 256})
            writeIcon(QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor).arg(size).arg(name), size, colour);
    };

    // A quarter of the icons by file path, the rest by theme name; most entries in the system folder.
    for (int i = 0; i < appCount; ++i) {
        // 37 and 360 share no factor, so all 200 applications get different hues.
        const QColor colour = QColor::fromHsv((i * 37) % 360, 170, 225);
        QString icon;
        if (i % 4 == 0) {
            icon = m_files.filePath(QStringLiteral("icons/app-%1.png").arg(i));
            writeIcon(icon, 256, colour);
        } else {
            icon = QStringLiteral("bench-app-%1").arg(i);
            themeIcon(icon, colour);
        }
        // Every fourth application, starting with index 1, goes into the user's data folder: 50
        // there and 150 in the system's.
        const QString folder = m_xdg.applicationsIn(i % 4 == 1 ? m_xdg.dataHome() : system);
        TemporaryXdgTree::writeFile(folder + u'/' + appId(i) + QStringLiteral(".desktop"),
                                    "[Desktop Entry]\nType=Application\nName=" + appLabel(i).toUtf8() +
                                        "\nExec=true\nIcon=" + icon.toUtf8() + "\nCategories=Utility;\n");
    }

    // The Shortcuts: a third with a theme icon, a third with an image file, a third without an icon.
    const QString shortcuts = m_xdg.dataHome() + QStringLiteral("/KeyloomAgent/Shortcuts");
    for (int i = 0; i < shortcutCount; ++i) {
        QJsonObject shortcut{{"name", QStringLiteral("Shortcut %1").arg(i)},
                             {"identifier", shortcutId(i)},
                             {"command", QJsonArray{"/bin/true"}}};
        const QColor colour = QColor::fromHsv((i * 53) % 360, 200, 230);
        // Of the 50 Shortcuts, 17 get a theme icon, 17 an image file and 16 no icon key at all.
        if (i % 3 == 0) {
            const QString name = QStringLiteral("bench-shortcut-%1").arg(i);
            themeIcon(name, colour);
            shortcut.insert("icon", name);
        } else if (i % 3 == 1) {
            const QString path = m_files.filePath(QStringLiteral("icons/shortcut-%1.png").arg(i));
            writeIcon(path, 256, colour);
            shortcut.insert("icon", path);
        }
        TemporaryXdgTree::writeFile(QStringLiteral("%1/shortcut-%2.json").arg(shortcuts).arg(i, 2, 10, QLatin1Char('0')),
                                    QJsonDocument(shortcut).toJson());
    }

    // A full Streaming deck: applications, the three actions and Shortcuts; an empty Gaming deck.
    QList<DeckTile> tiles;
    for (int i = 0; i < 16; ++i)
        tiles.append(DeckTile::appTile(0, appLabel(i), appId(i)));
    for (const BuiltinAction action : {BuiltinAction::volumeUp, BuiltinAction::volumeDown, BuiltinAction::volumeMute})
        tiles.append(DeckTile::actionTile(0, action));
    while (tiles.size() < deckKeys) {
        // 16 applications and 3 actions come first, so sizes 19 to 23 give Shortcuts 0 to 4.
        // Change the 19 along with those counts.
        const int i = int(tiles.size()) - 19;
        tiles.append(DeckTile::shortcutTile(0, QStringLiteral("Shortcut %1").arg(i), shortcutId(i)));
    }
    // The tiles were made with slot 0; here they get 1 to 24 in list order.
    for (qsizetype i = 0; i < tiles.size(); ++i)
        tiles[i] = tiles[i].withSlot(i + 1);
    m_store = std::make_unique<DeckStore>();
    keyloom::testing::await(m_store->writeDecks(
        1, {DeckTemplate(rawValue(DeckCategoryID::streaming), displayName(DeckCategoryID::streaming), tiles),
            DeckTemplate(rawValue(DeckCategoryID::gaming), displayName(DeckCategoryID::gaming), {})}));
}

void EditorBench::present(bool driveFrames)
{
    DeckEditorOptions options;
    options.shortcutsExecutable = shortcutsTool;
    WorkspaceClient workspace = WorkspaceClient::live();
    // Counts main-thread calls, then asks the live resolver. The capture copies that resolver
    // before the assignment replaces it, so the wrapper doesn't call itself. The counter is shared
    // and atomic, as calls may come from other threads and the closure may outlive this call.
    workspace.urlForApplication = [live = workspace.urlForApplication,
                                   onMain = m_resolverCallsOnMainThread](const QString &bundleId) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++*onMain;
        return live(bundleId);
    };
    m_watcher->onShow = [this, driveFrames](QQuickWindow *window) {
        m_frames = new FrameRecorder(window, driveFrames);
    };
    // Installed only around the presenter's call, so the window has to be shown within it for a
    // recorder to be made.
    QCoreApplication::instance()->installEventFilter(m_watcher.get());
    m_presentedAt = nowMs();
    DeckEditorWindowPresenter::shared().present(*m_store, std::move(workspace),
                                                []() -> QCoro::Task<int> { co_return 0; }, options);
    QCoreApplication::instance()->removeEventFilter(m_watcher.get());
}

QQuickView *EditorBench::window() const
{
    return DeckEditorWindowPresenter::shared().window();
}

DeckEditorController *EditorBench::controller() const
{
    return DeckEditorWindowPresenter::shared().controller();
}

// False while there is no controller, so it can be polled at any time after present().
bool EditorBench::loaded() const
{
    DeckEditorController *editor = controller();
    return editor && editor->libraryModel()->rowCount() == appCount &&
           editor->shortcutsLoadState() == QLatin1String("loaded") && editor->tileCount() == deckKeys;
}

// True at once when no window is open, so a second call, such as the destructor's after a run,
// does no harm.
bool EditorBench::close()
{
    const QPointer<QQuickView> view = window();
    if (!view)
        return true;
    bool closed = false;
    DeckEditorWindowPresenter &presenter = DeckEditorWindowPresenter::shared();
    const QMetaObject::Connection noted =
        QObject::connect(&presenter, &DeckEditorWindowPresenter::windowClosed, [&closed] { closed = true; });
    controller()->cancel();
    const bool gone = waitUntil([&] {
        // processEvents() leaves deferred deletions alone, so without this the window might never
        // be destroyed and the wait would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed && view.isNull();
    });
    // Also after a timeout: the connection writes to a local variable that is about to go.
    QObject::disconnect(noted);
    return gone;
}

namespace {
// Set only while the benchmarks run; running() dereferences it unchecked, so call that from a
// benchmark and not from static set-up.
EditorBench *runningBench = nullptr;
}

EditorBench &EditorBench::running()
{
    return *runningBench;
}

int benchmarkMain(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    startApplication();
    try {
        // Lives inside the try block, so its window and files are gone before the wait for
        // background faces below.
        EditorBench bench;
        runningBench = &bench;
        benchmark::RunSpecifiedBenchmarks();
        runningBench = nullptr;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    // Faces still being drawn end before the toolkit does.
    GlassDeckTileView::waitForBackgroundFaces();
    benchmark::Shutdown();
    return 0;
}

} // namespace keyloom::bench
