// The live workspace against real desktop entries (GIO), real processes (/proc), the test X server
// with its window manager, and the session bus. Each test process makes its own XDG tree, set before
// GIO first reads the environment, and application ids that carry its pid, so that parallel runs
// never see each other's applications.
#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/WorkspaceClient.h"
#include "KeyloomAgentCore/linux/DesktopEntry.h"
#include "KeyloomAgentCore/linux/RunningDesktopApps.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"
#include "KeyloomAgentCore/tests/support/ExecutorResultPrinting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace keyloom {

namespace {

// --- The tree -------------------------------------------------------------------------------

struct Tree {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/keyloom-workspace-XXXXXX")};
    QString prefix = QStringLiteral("io.keyloom.test.p%1.").arg(getpid());

    QString path(const QString &relative) const { return root.filePath(relative); }
    QString id(const char *name) const { return prefix + QLatin1StringView(name); }
    QString userEntry(const char *name) const
    {
        return path(QStringLiteral("data/applications/%1.desktop").arg(id(name)));
    }
    QString marker(const char *name) const { return path(QStringLiteral("markers/") + QLatin1StringView(name)); }
};

Tree *tree = nullptr;

void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

QByteArray entry(const QString &name, const QString &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" + extra;
}

void writeTree(const char *self)
{
    const Tree &t = *tree;
    const QString bin = t.path(QStringLiteral("bin"));
    const QString helper = QFileInfo(QString::fromLocal8Bit(self)).absoluteFilePath();
    QDir().mkpath(t.path(QStringLiteral("markers")));

    writeFile(bin + QStringLiteral("/write-marker"),
              "#!/bin/sh\nprintf '%s' \"$GIO_LAUNCHED_DESKTOP_FILE\" > '" + t.marker("launched").toUtf8() + "'\n", true);
    // The program is there, but its interpreter is not: GIO reports a launch, the start fails.
    writeFile(bin + QStringLiteral("/cannot-start"), "#!/nonexistent/interpreter\n", true);
    // Starts, then gives up with 255 a moment later: the program's own failure, not a failed start.
    writeFile(bin + QStringLiteral("/quits-soon"),
              "#!/bin/sh\necho $$ > '" + t.marker("quits-soon").toUtf8() + "'\nsleep 0.3\nexit 255\n", true);
    writeFile(bin + QStringLiteral("/window-app"),
              "#!/bin/sh\nexec '" + helper.toUtf8() + "' --window-helper '" + t.marker("window").toUtf8() + "'\n", true);
    QFile::copy(QStringLiteral("/bin/sleep"), bin + QStringLiteral("/keyloom-test-sleeper"));

    const QString apps = t.path(QStringLiteral("data/applications/"));
    const QString system = t.path(QStringLiteral("system/applications/"));
    const auto userEntry = [&](const char *name, const QByteArray &content) {
        writeFile(apps + t.id(name) + QStringLiteral(".desktop"), content);
    };
    userEntry("Marker", entry(QStringLiteral("Marker"), bin + QStringLiteral("/write-marker")));
    userEntry("CannotStart", entry(QStringLiteral("Cannot start"), bin + QStringLiteral("/cannot-start")));
    userEntry("QuitsSoon", entry(QStringLiteral("Quits soon"), bin + QStringLiteral("/quits-soon")));
    userEntry("Window", entry(QStringLiteral("Window"), bin + QStringLiteral("/window-app")));
    userEntry("Sleeper", entry(QStringLiteral("Sleeper"), bin + QStringLiteral("/keyloom-test-sleeper 60")));
    userEntry("Bus", entry(QStringLiteral("Bus"), bin + QStringLiteral("/keyloom-test-sleeper 60"), "DBusActivatable=true\n"));
    userEntry("Hidden", entry(QStringLiteral("Hidden"), bin + QStringLiteral("/write-marker"), "Hidden=true\n"));
    userEntry("NoProgram", entry(QStringLiteral("No program"), QStringLiteral("/nonexistent/program")));
    userEntry("Shadow", entry(QStringLiteral("Shadow (user)"), bin + QStringLiteral("/write-marker")));
    writeFile(system + t.id("Shadow") + QStringLiteral(".desktop"),
              entry(QStringLiteral("Shadow (system)"), bin + QStringLiteral("/write-marker")));
    writeFile(system + t.id("System") + QStringLiteral(".desktop"),
              entry(QStringLiteral("System"), bin + QStringLiteral("/write-marker")));
    // Icons: one by theme name in the user's hicolor, one by absolute path.
    writeFile(t.path(QStringLiteral("data/icons/hicolor/index.theme")),
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n[48x48/apps]\nSize=48\nType=Threshold\n\n"
              "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    writeFile(t.path(QStringLiteral("data/icons/hicolor/scalable/apps/%1Themed.svg").arg(t.prefix)),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><circle cx="4" cy="4" r="4" fill="red"/></svg>)");
    {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QDir().mkpath(t.path(QStringLiteral("art")));
        if (!image.save(t.path(QStringLiteral("art/file-icon.png")), "PNG"))
            std::abort();
    }
    userEntry("ThemedIcon", entry(QStringLiteral("Themed"), bin + QStringLiteral("/write-marker"),
                                  "Icon=" + t.id("Themed").toUtf8() + "\n"));
    userEntry("FileIcon", entry(QStringLiteral("File icon"), bin + QStringLiteral("/write-marker"),
                                "Icon=" + t.path(QStringLiteral("art/file-icon.png")).toUtf8() + "\n"));
    writeFile(apps + QStringLiteral("vendor%1/app.desktop").arg(getpid()),
              entry(QStringLiteral("Vendor"), bin + QStringLiteral("/write-marker")));
    // Files whose names are not valid ids: found only if an id were taken as a path or pattern.
    writeFile(apps + t.id("bad name") + QStringLiteral(".desktop"),
              entry(QStringLiteral("Bad"), bin + QStringLiteral("/write-marker")));
    writeFile(apps + t.id("Évian") + QStringLiteral(".desktop"),
              entry(QStringLiteral("Evian"), bin + QStringLiteral("/write-marker")));
}

// --- Helpers run as child processes ----------------------------------------------------------

xcb_window_t createWindow(xcb_connection_t *connection, xcb_ewmh_connection_t *ewmh, int screen)
{
    xcb_screen_t *s = ewmh->screens[screen];
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, s->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
    xcb_ewmh_set_wm_pid(ewmh, window, uint32_t(getpid()));
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

// A program with one window; writes "<pid> <window>" to the marker and stays at most a minute.
int windowHelper(const char *marker)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection))
        return 2;
    xcb_ewmh_connection_t ewmh;
    if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr))
        return 3;
    const xcb_window_t window = createWindow(connection, &ewmh, screen);
    QFile out(QString::fromLocal8Bit(marker));
    if (!out.open(QIODevice::WriteOnly))
        return 4;
    out.write(QByteArray::number(qint64(getpid())) + ' ' + QByteArray::number(window));
    out.close();
    for (int i = 0; i < 600; ++i) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
        QThread::msleep(100);
    }
    return 0;
}

// org.freedesktop.Application of a D-Bus activatable program; Activate writes the marker.
class FakeApplication : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    QString marker;

public Q_SLOTS:
    void Activate(const QVariantMap &)
    {
        QFile out(marker);
        if (out.open(QIODevice::WriteOnly))
            out.write("activated");
    }
};

int dbusHelper(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString id = QString::fromLocal8Bit(argv[2]);
    FakeApplication object;
    object.marker = QString::fromLocal8Bit(argv[3]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString path = QLatin1Char('/') + id;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    if (!bus.registerObject(path, &object, QDBusConnection::ExportAllSlots) || !bus.registerService(id))
        return 2;
    QFile ready(object.marker + QStringLiteral(".ready"));
    if (!ready.open(QIODevice::WriteOnly))
        return 3;
    ready.close();
    QTimer::singleShot(60'000, &app, &QCoreApplication::quit);
    return app.exec();
}

// --- Waiting, bounded ------------------------------------------------------------------------

template <typename Condition>
bool eventually(Condition done)
{
    const QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return done();
}

QByteArray contents(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool processGone(qint64 pid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

const WorkspaceClient &live()
{
    static const WorkspaceClient client = WorkspaceClient::live();
    return client;
}

// The processes that run this application now, however they were started.
QList<qint64> copiesOf(const QString &id)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(id);
    return pidsOfDesktopApp(processesOfCurrentUser(), id, entry ? &*entry : nullptr);
}

// Kills every copy of the application and waits until each is gone (reaped).
void stopCopiesOf(const QString &id)
{
    const QList<qint64> pids = copiesOf(id);
    for (const qint64 pid : pids)
        if (pid > 1 && pid != getpid())
            kill(pid_t(pid), SIGKILL);
    for (const qint64 pid : pids)
        EXPECT_TRUE(eventually([pid] { return processGone(pid); })) << "pid " << pid;
}

// --- Lookup ----------------------------------------------------------------------------------

struct LookupCase {
    const char *id;      // appended to the test prefix unless it starts with '!'
    const char *entry;   // relative to the tree, %1 = the prefix, %2 = the pid; empty for none
};

void PrintTo(const LookupCase &c, std::ostream *out)
{
    *out << c.id;
}

const LookupCase lookupCases[] = {
    {"Marker", "data/applications/%1Marker.desktop"},
    {"System", "system/applications/%1System.desktop"},
    {"Shadow", "data/applications/%1Shadow.desktop"}, // $XDG_DATA_HOME before $XDG_DATA_DIRS
    {"!vendor%2-app", "data/applications/vendor%2/app.desktop"},
    {"marker", ""}, // exact case
    {"Marker.desktop", ""},
    {"Hidden", ""},
    {"NoProgram", ""},
    {"Absent", ""},
    {"!", ""},
    {"bad name", ""},
    {"Évian", ""},
    {"!vendor%2/app", ""},
    {"!../applications/%1Marker", ""},
    {"!%1..Marker", ""},
};

class LiveLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LiveLookup, FindsDesktopEntriesByExactId)
{
    const LookupCase &c = GetParam();
    const auto expand = [](QString text) { return text.replace(QStringLiteral("%1"), tree->prefix).replace(QStringLiteral("%2"), QString::number(getpid())); };
    const QString id = c.id[0] == '!' ? expand(QString::fromUtf8(c.id + 1)) : tree->prefix + QString::fromUtf8(c.id);
    const std::optional<QString> found = live().urlForApplication(id);
    if (!*c.entry) {
        EXPECT_EQ(found, std::nullopt) << id.toStdString();
        EXPECT_FALSE(live().runningApplication(id).has_value());
    } else {
        EXPECT_EQ(found, tree->path(expand(QString::fromUtf8(c.entry))));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LiveLookup, ::testing::ValuesIn(lookupCases));

TEST(LiveWorkspace, AliasesFindTheSameApplicationUnderItsLinuxId)
{
    // The tree has no Spotify: the system's own entries are not in XDG_DATA_DIRS here, and the
    // alias lookup must not invent one.
    EXPECT_EQ(live().urlForApplication(QStringLiteral("com.spotify.client")), std::nullopt);
    EXPECT_EQ(live().installedBundleIds(QStringList{tree->id("Marker"), tree->id("Absent")}),
              QSet<QString>{tree->id("Marker")});
}

// --- Launch ----------------------------------------------------------------------------------

TEST(LiveWorkspace, LaunchStartsTheProgramThroughGio)
{
    const AppLauncher launcher(live());
    EXPECT_EQ(test::awaitTask(launcher.launch(tree->id("Marker"))), AppLauncherOutcome::ok(tree->id("Marker")));
    ASSERT_TRUE(eventually([] { return QFileInfo::exists(tree->marker("launched")); }));
    // GIO tells the program which entry launched it; that is how it is found running later.
    EXPECT_TRUE(eventually([] { return contents(tree->marker("launched")) == tree->userEntry("Marker").toUtf8(); }))
        << contents(tree->marker("launched")).toStdString();
}

TEST(LiveWorkspace, LaunchOfAProgramThatCannotStartFails)
{
    const AppLauncher launcher(live());
    EXPECT_EQ(test::awaitTask(launcher.launch(tree->id("CannotStart"))),
              AppLauncherOutcome::error(tree->id("CannotStart"), AppErrorCode::launchFailed,
                                        QStringLiteral("Failed to launch application")));
}

TEST(LiveWorkspace, LaunchIsAnsweredOnceTheProgramRuns)
{
    // Answered once the program runs, not after watching it: its exit with 255 comes later.
    const QString id = tree->id("QuitsSoon");
    EXPECT_EQ(test::awaitTask(AppLauncher(live()).launch(id)), AppLauncherOutcome::ok(id));
    ASSERT_TRUE(eventually([] { return contents(tree->marker("quits-soon")).endsWith('\n'); }));
    const qint64 pid = contents(tree->marker("quits-soon")).trimmed().toLongLong();
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(eventually([pid] { return processGone(pid); })) << "not reaped";
}

TEST(LiveWorkspace, NotInstalledOrNotRunning)
{
    const AppLauncher launcher(live());
    EXPECT_EQ(test::awaitTask(launcher.launch(tree->id("Absent"))),
              AppLauncherOutcome::error(tree->id("Absent"), AppErrorCode::notFound,
                                        QStringLiteral("No application found for bundle identifier")));
    EXPECT_EQ(test::awaitTask(launcher.focus(tree->id("Sleeper"))),
              AppLauncherOutcome::error(tree->id("Sleeper"), AppErrorCode::notFound,
                                        QStringLiteral("Application is not running")));
    EXPECT_EQ(test::awaitTask(launcher.launch(QStringLiteral("../%1Marker").arg(tree->prefix))).code,
              AppErrorCode::notFound);
}

TEST(LiveWorkspace, OpeningAnEntryThatIsGoneThrowsWithADescription)
{
    try {
        test::awaitTask(live().openApplication(tree->path(QStringLiteral("data/applications/gone.desktop"))));
        FAIL() << "no error";
    } catch (const WorkspaceError &error) {
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(QStringLiteral("gone.desktop")), -1) << error.what();
    }
}

// --- Running and activation ------------------------------------------------------------------

// The decks' lookups share a look at the running processes; a launch or a focus decides on its own.
TEST(LiveWorkspace, LaunchAndFocusDecideOnWhatRunsNow)
{
    const QString id = tree->id("Sleeper");
    const AppLauncher launcher(live());
    // A look shared with the lookups that come within a moment, as a ping's.
    ASSERT_TRUE(eventually([&] { return !live().runningApplication(id).has_value(); }));

    QProcess sleeper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"));
    sleeper.setProcessEnvironment(environment);
    const auto stop = qScopeGuard([&] { stopCopiesOf(id); });
    sleeper.start(tree->path(QStringLiteral("bin/keyloom-test-sleeper")), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted());

    // Started a moment ago: only brought forward (it has no window), never opened a second time.
    EXPECT_EQ(test::awaitTask(launcher.launch(id)),
              AppLauncherOutcome::error(id, AppErrorCode::focusFailed,
                                        QStringLiteral("Failed to activate application")));
    EXPECT_EQ(copiesOf(id), QList<qint64>{sleeper.processId()});

    // Just quit: not running any more, whatever the decks saw a moment ago.
    ASSERT_TRUE(eventually([&] { return live().runningApplication(id).has_value(); }));
    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_EQ(test::awaitTask(launcher.focus(id)),
              AppLauncherOutcome::error(id, AppErrorCode::notFound, QStringLiteral("Application is not running")));
}

TEST(LiveWorkspace, RunningByExecProgramWithoutWindowCannotBeActivated)
{
    const QString id = tree->id("Sleeper");
    // The shared look may still hold a copy that an earlier test stopped a moment ago.
    ASSERT_TRUE(eventually([&] { return !live().runningApplication(id).has_value(); }));

    QProcess sleeper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"));
    sleeper.setProcessEnvironment(environment);
    sleeper.start(tree->path(QStringLiteral("bin/keyloom-test-sleeper")), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted());

    ASSERT_TRUE(eventually([&] { return live().runningApplication(id).has_value(); }));
    EXPECT_EQ(live().runningBundleIds(QStringList{id, tree->id("Marker")}), QSet<QString>{id});
    // It runs, but has no window and is not D-Bus activatable.
    EXPECT_FALSE(live().runningApplication(id)->activate());
    EXPECT_EQ(test::awaitTask(AppLauncher(live()).launch(id)),
              AppLauncherOutcome::error(id, AppErrorCode::focusFailed, QStringLiteral("Failed to activate application")));

    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_TRUE(eventually([&] { return !live().runningApplication(id).has_value(); }));
}

struct X11 {
    xcb_connection_t *connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    int screen = 0;
    bool ready = false;

    X11()
    {
        connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection))
            return;
        ready = xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr) != 0;
    }
    ~X11()
    {
        if (ready)
            xcb_ewmh_connection_wipe(&ewmh);
        xcb_disconnect(connection);
    }

    // The window manager has taken over the screen (it announces itself last).
    bool windowManagerRunning()
    {
        xcb_window_t check = XCB_NONE;
        return xcb_ewmh_get_supporting_wm_check_reply(&ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, ewmh.screens[screen]->root),
                                                      &check, nullptr) &&
               check != XCB_NONE;
    }
    xcb_window_t active()
    {
        xcb_window_t window = XCB_NONE;
        xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screen), &window, nullptr);
        return window;
    }
    bool managed(xcb_window_t window)
    {
        xcb_ewmh_get_windows_reply_t clients;
        if (!xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &clients, nullptr))
            return false;
        bool found = false;
        for (uint32_t i = 0; i < clients.windows_len; ++i)
            found = found || clients.windows[i] == window;
        xcb_ewmh_get_windows_reply_wipe(&clients);
        return found;
    }
    void activate(xcb_window_t window)
    {
        xcb_ewmh_request_change_active_window(&ewmh, screen, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              XCB_CURRENT_TIME, XCB_NONE);
        xcb_flush(connection);
    }
};

TEST(LiveWorkspace, LaunchedAppIsFoundRunningAndItsWindowActivated)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test X server (scripts/lib/with-test-services)";
    X11 x;
    ASSERT_TRUE(x.ready);
    ASSERT_TRUE(eventually([&] { return x.windowManagerRunning(); })) << "no EWMH window manager";
    // Another application's window. A window manager that is still starting drops map requests:
    // ask again until it manages this one; then it is ready for the application's window too.
    const xcb_window_t other = createWindow(x.connection, &x.ewmh, x.screen);
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        xcb_map_window(x.connection, other);
        xcb_flush(x.connection);
        const QDeadlineTimer deadline(1000);
        while (!(ready = x.managed(other)) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    ASSERT_TRUE(ready) << "the window manager never managed a window";

    const QString id = tree->id("Window");
    const AppLauncher launcher(live());
    ASSERT_EQ(test::awaitTask(launcher.launch(id)), AppLauncherOutcome::ok(id));
    ASSERT_TRUE(eventually([] { return contents(tree->marker("window")).contains(' '); }));
    const QList<QByteArray> marker = contents(tree->marker("window")).split(' ');
    const qint64 pid = marker[0].toLongLong();
    const xcb_window_t appWindow = xcb_window_t(marker[1].toULong());
    bool ended = false;
    const auto stop = qScopeGuard([&] {
        if (!ended)
            kill(pid_t(pid), SIGTERM);
    });
    ASSERT_TRUE(eventually([&] { return x.managed(appWindow); }));

    // Found through the GIO launch record, also by the filters (once the shared look is renewed:
    // the launch answered at once).
    ASSERT_TRUE(eventually([&] { return live().runningApplication(id).has_value(); }));
    EXPECT_EQ(live().runningBundleIds(QStringList{id}), QSet<QString>{id});

    // The other window takes the focus; activation brings the application's back.
    x.activate(other);
    ASSERT_TRUE(eventually([&] { return x.active() == other; }));

    EXPECT_EQ(test::awaitTask(launcher.focus(id)), AppLauncherOutcome::ok(id));
    EXPECT_TRUE(eventually([&] { return x.active() == appWindow; })) << "active " << x.active();

    x.activate(other);
    ASSERT_TRUE(eventually([&] { return x.active() == other; }));
    // launch of a running application only activates it: still one process with the window.
    EXPECT_EQ(test::awaitTask(launcher.launch(id)), AppLauncherOutcome::ok(id));
    EXPECT_TRUE(eventually([&] { return x.active() == appWindow; }));

    // Once it ends it is reaped (no zombie left by the launch) and no longer running.
    kill(pid_t(pid), SIGTERM);
    ended = true;
    EXPECT_TRUE(eventually([&] { return processGone(pid); }));
    EXPECT_TRUE(eventually([&] { return !live().runningApplication(id).has_value(); }));
    xcb_destroy_window(x.connection, other);
    xcb_flush(x.connection);
}

TEST(LiveWorkspace, DBusActivatableAppIsActivatedOverTheBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (scripts/lib/with-test-services)";
    const QString id = tree->id("Bus");
    const QString marker = tree->marker("bus");

    // Started as if GIO had launched it from its entry.
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), tree->userEntry("Bus"));
    helper.setProcessEnvironment(environment);
    helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--dbus-helper"), id, marker});
    ASSERT_TRUE(helper.waitForStarted());
    const auto stop = qScopeGuard([&] {
        helper.kill();
        helper.waitForFinished();
    });
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(marker + QStringLiteral(".ready")); }));

    // As the phone's focus does it: started a moment ago, so found by a look of its own only.
    EXPECT_EQ(test::awaitTask(AppLauncher(live()).focus(id)), AppLauncherOutcome::ok(id));
    EXPECT_EQ(contents(marker), QByteArray("activated"));
}

// --- Icons ----------------------------------------------------------------------------------

TEST(LiveWorkspace, IconsOfInstalledApplications)
{
    AppIconProvider provider;
    const auto icon = [&](const QString &id) { return test::awaitTask(provider.icon(id, live())); };

    const std::optional<AppIconProvider::Icon> themed = icon(tree->id("ThemedIcon"));
    ASSERT_TRUE(themed);
    const QImage themedImage = QImage::fromData(themed->pngData, "PNG");
    EXPECT_EQ(themedImage.size(), QSize(128, 128));
    EXPECT_EQ(themedImage.pixelColor(64, 64), QColor(Qt::red));

    const std::optional<AppIconProvider::Icon> file = icon(tree->id("FileIcon"));
    ASSERT_TRUE(file);
    EXPECT_EQ(QImage::fromData(file->pngData, "PNG").pixelColor(64, 64), QColor(Qt::blue));
    EXPECT_NE(file->revision, themed->revision);
    EXPECT_EQ(icon(tree->id("FileIcon")), file); // warm

    // The application is updated: a new icon file and a new entry date.
    QImage updated(64, 64, QImage::Format_ARGB32);
    updated.fill(Qt::green);
    ASSERT_TRUE(updated.save(tree->path(QStringLiteral("art/file-icon.png")), "PNG"));
    QFile entryFile(tree->userEntry("FileIcon"));
    ASSERT_TRUE(entryFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(entryFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    entryFile.close();
    const std::optional<AppIconProvider::Icon> after = icon(tree->id("FileIcon"));
    ASSERT_TRUE(after);
    EXPECT_NE(after->revision, file->revision);
    EXPECT_EQ(QImage::fromData(after->pngData, "PNG").pixelColor(64, 64), QColor(Qt::green));

    // No icon for what is not installed, nor for an entry without Icon.
    EXPECT_EQ(icon(tree->id("Absent")), std::nullopt);
    EXPECT_EQ(icon(tree->id("Marker")), std::nullopt);
}

} // namespace
} // namespace keyloom

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--window-helper") == 0)
        return keyloom::windowHelper(argv[2]);
    if (argc >= 4 && qstrcmp(argv[1], "--dbus-helper") == 0)
        return keyloom::dbusHelper(argc, argv);

    // Before anything reads the XDG environment.
    keyloom::Tree tree;
    keyloom::tree = &tree;
    qputenv("XDG_DATA_HOME", tree.path(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", tree.path(QStringLiteral("system")).toUtf8());
    keyloom::writeTree(argv[0]);

    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "LiveWorkspaceClientTest.moc"
