// Runs against the PulseAudio server of the test services, whose default sink is a stereo null sink.
#include "KeyloomAgentCore/SystemActionRunner.h"
#include "KeyloomAgentCore/linux/PulseAudioVolumeController.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <ostream>

namespace keyloom {
namespace {

using namespace std::chrono_literals;

constexpr uint norm = 65536; // PA_VOLUME_NORM
// The same 1/16 as the 0.0625 passed to controllers further down: 65536 / 16 = 4096.
constexpr uint step = 4096;  // 1/16 of it

QCoreApplication &app()
{
    return test::application<QCoreApplication>("PulseAudioVolumeControllerTest");
}

// A failed command, including one that could not start or took over 10 seconds, marks the test as
// failed but returns an empty string, so callers carry on with empty text.
QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "pactl " << arguments.join(' ').toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

const QString defaultSink = QStringLiteral("@DEFAULT_SINK@");

// Bare integers are raw volume units to pactl, one for each channel in channel order. Volume and
// mute are set by separate commands, so each case starts from a known state of both.
void setSink(const QList<uint> &volumes, bool muted)
{
    QStringList arguments{QStringLiteral("set-sink-volume"), defaultSink};
    for (uint volume : volumes)
        arguments << QString::number(volume);
    pactl(arguments);
    pactl({QStringLiteral("set-sink-mute"), defaultSink, muted ? QStringLiteral("1") : QStringLiteral("0")});
}

// Picks the numbers that stand between a colon and a slash. "front-left: 32768 /" gives 32768,
// while "Volume: front-left" has letters after its colon, and the percent and dB values follow no
// colon. If pactl fails the list is empty.
QList<uint> sinkVolumes()
{
    // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: ..."
    static const QRegularExpression channel(QStringLiteral(R"(:\s*(\d+)\s*/)"));
    QList<uint> volumes;
    auto matches = channel.globalMatch(pactl({QStringLiteral("get-sink-volume"), defaultSink}));
    while (matches.hasNext())
        volumes.append(matches.next().captured(1).toUInt());
    return volumes;
}

bool sinkMuted()
{
    return pactl({QStringLiteral("get-sink-mute"), defaultSink}).trimmed() == QStringLiteral("Mute: yes");
}

// The live tests share the one default sink, and ctest runs them in parallel: each holds a lock
// on it for its whole run.
class SinkLock {
public:
    SinkLock()
    {
        // Test processes of one user have to agree on this path, or they would lock different
        // files and disturb each other's sink.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
        // O_CLOEXEC matters here: a flock belongs to the open file description, so a pactl or
        // other child that inherited the descriptor could keep the lock after the test had let go.
        m_fd = ::open(QFile::encodeName(runtime + QStringLiteral("/keyloom-default-sink.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Blocks until the current holder closes its descriptor. The kernel does that for a
        // process that crashes, so a dead test does not hold up the others.
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~SinkLock()
    {
        // Closing the last descriptor of the open file also releases the lock.
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

class PulseAudioVolumeLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() skips the test body, so a missing server or an unsuitable
        // sink stops a test before it changes any volume.
        app();
        ASSERT_TRUE(pactl({QStringLiteral("info")}).contains(QStringLiteral("Default Sink: ")))
            << "needs the PulseAudio server of the test services";
        // The cases give two volumes for each state, and the balance cases need two channels that
        // can differ.
        ASSERT_EQ(sinkVolumes().size(), 2) << "the default sink should be stereo";
    }
    // As a member it is taken when the fixture is constructed, before SetUp(), and released when
    // the fixture is destroyed, so setting, calling and reading back all happen under the lock.
    SinkLock lock;
};

enum class Call { up, down, mute };

// One row of the table: the sink's state before, the call, and the state after. A step up clears
// mute, and so does a step down, unless it ends at zero, where mute stays as it was. Toggling mute
// leaves the volumes alone.
struct LiveCase {
    const char *name;
    QList<uint> start;
    bool startMuted;
    Call call;
    QList<uint> expected;
    bool expectedMuted;
};

// The step applies to the louder channel and the other is scaled with it: {16384, 32768} goes up
// to 32768 + 4096 = 36864, a factor of 1.125, so the quieter one becomes 18432. Up is capped at
// full, as 63570 + 4096 = 67666 would pass 65536, but a sink already above full is not pulled
// down. Down from 98304 lands on full, not on 94208, and 3277, being less than a step, goes to 0.
const LiveCase liveCases[] = {
    {"UpAtFullStaysFullAndUnmutes", {norm, norm}, true, Call::up, {norm, norm}, false},
    {"UpAt97PercentStopsAtFull", {63570, 63570}, false, Call::up, {norm, norm}, false},
    {"UpFromSilenceStepsAndUnmutes", {0, 0}, true, Call::up, {step, step}, false},
    {"UpAbove100PercentDoesNotLower", {98304, 98304}, true, Call::up, {98304, 98304}, false},
    {"DownAbove100PercentEndsAtFull", {98304, 98304}, false, Call::down, {norm, norm}, false},
    {"DownAt5PercentReachesZeroLeavingMuted", {3277, 3277}, true, Call::down, {0, 0}, true},
    {"DownAt5PercentReachesZeroLeavingUnmuted", {3277, 3277}, false, Call::down, {0, 0}, false},
    {"DownAtHalfStepsAndUnmutes", {32768, 32768}, true, Call::down, {28672, 28672}, false},
    {"DownKeepsTheBalance", {32768, 16384}, false, Call::down, {28672, 14336}, false},
    {"UpKeepsTheBalanceOfTheLouderChannel", {16384, 32768}, false, Call::up, {18432, 36864}, false},
    {"MuteMutes", {32768, 16384}, false, Call::mute, {32768, 16384}, true},
    {"MuteUnmutes", {32768, 16384}, true, Call::mute, {32768, 16384}, false},
};

// Without this GoogleTest would show a case as raw bytes.
void PrintTo(const LiveCase &c, std::ostream *out)
{
    *out << c.name;
}

class PulseAudioVolumeLiveCases : public PulseAudioVolumeLive, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(PulseAudioVolumeLiveCases, ChangesTheDefaultSink)
{
    const LiveCase &c = GetParam();
    setSink(c.start, c.startMuted);
    // Reading the start back shows that the server took the exact values, so a later mismatch
    // comes from the controller call.
    ASSERT_EQ(sinkVolumes(), c.start);

    PulseAudioVolumeController controller;
    switch (c.call) {
    case Call::up:
        controller.volumeUp();
        break;
    case Call::down:
        controller.volumeDown();
        break;
    case Call::mute:
        controller.toggleMute();
        break;
    }
    EXPECT_EQ(sinkVolumes(), c.expected);
    EXPECT_EQ(sinkMuted(), c.expectedMuted);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, PulseAudioVolumeLiveCases, ::testing::ValuesIn(liveCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PulseAudioVolumeLive, TheDefaultRunnerStepsTheDefaultSinkOffTheCallingThread)
{
    // Starting muted lets the first action show its unmuting. The second action depends on the
    // first: it finds the sink unmuted and so has to mute it.
    setSink({32768, 32768}, true);
    const SystemActionRunner runner;
    EXPECT_EQ(QCoro::waitFor(runner.run(QStringLiteral("system.volume.up"))),
              SystemActionResult::ok(QStringLiteral("system.volume.up")));
    // 32768 + 4096 = 36864 on both channels, so the runner's own controller has to step by 1/16 by
    // default.
    EXPECT_EQ(sinkVolumes(), (QList<uint>{32768 + step, 32768 + step}));
    EXPECT_FALSE(sinkMuted());
    EXPECT_EQ(QCoro::waitFor(runner.run(QStringLiteral("system.volume.mute"))),
              SystemActionResult::ok(QStringLiteral("system.volume.mute")));
    EXPECT_TRUE(sinkMuted());
}

// Each of the three operations on the controller gives "No audio output device found.", and the
// runner reports that text for each action.
void expectNoOutputDevice(const std::function<PulseAudioVolumeController()> &make)
{
    const std::pair<const char *, void (PulseAudioVolumeController::*)()> operations[] = {
        {"system.volume.up", &PulseAudioVolumeController::volumeUp},
        {"system.volume.down", &PulseAudioVolumeController::volumeDown},
        {"system.volume.mute", &PulseAudioVolumeController::toggleMute},
    };
    for (const auto &[actionId, operation] : operations) {
        SCOPED_TRACE(actionId);
        // A fresh controller for each operation keeps an earlier failure from shaping a later one.
        // The runner below gets another, so make() is called six times in all.
        PulseAudioVolumeController controller = make();
        try {
            (controller.*operation)();
            ADD_FAILURE() << "no error";
        } catch (const PulseAudioVolumeError &error) {
            EXPECT_EQ(error, PulseAudioVolumeError::noOutputDevice());
            EXPECT_STREQ(error.what(), "No audio output device found.");
        }
        const SystemActionRunner runner(std::make_shared<PulseAudioVolumeController>(make()));
        EXPECT_EQ(runner.runNow(QString::fromUtf8(actionId)),
                  SystemActionResult::error(QString::fromUtf8(actionId), ActionErrorCode::failed,
                                            QStringLiteral("No audio output device found.")));
    }
}

TEST(PulseAudioVolumeControllerWithoutServer, ANamedServerThatIsNotThereIsNoOutputDevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder "missing" is not created, so there is no socket at this address to connect to.
    const QString address = QStringLiteral("unix:") + dir.filePath(QStringLiteral("missing/native"));
    expectNoOutputDevice([&] { return PulseAudioVolumeController(0.0625f, address); });
}

// Every key press without a server opens a connection that fails: nothing of it may stay open.
TEST(PulseAudioVolumeControllerWithoutServer, FailedConnectionsLeaveNoDescriptorOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PulseAudioVolumeController controller(0.0625f, QStringLiteral("unix:") + dir.filePath(QStringLiteral("native")));
    // Descriptors of sockets and pipes are not regular files, and QDir::System is what makes the
    // listing include them. The listing's own descriptor on the folder is open in both counts, so
    // it cancels out.
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
    };
    const auto pressMute = [&controller] {
        try {
            controller.toggleMute();
        } catch (const PulseAudioVolumeError &) {
        }
    };
    pressMute(); // whatever the library opens once, for good
    const qsizetype before = openDescriptors();
    // A descriptor left behind by each press would raise the count by 20.
    for (int i = 0; i < 20; ++i)
        pressMute();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(PulseAudioVolumeControllerWithoutServer, TheUsersServerNotThereIsNoOutputDevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // qgetenv() returns an empty array both for an unset and for an empty variable, so this flag
    // decides between restoring and unsetting at the end.
    const bool hadSaved = qEnvironmentVariableIsSet("PULSE_SERVER");
    // The PulseAudio library reads this variable when no server is named, which is the case for
    // the default-constructed controllers below.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(QStringLiteral("native"))));
    expectNoOutputDevice([] { return PulseAudioVolumeController(); });
    if (hadSaved)
        qputenv("PULSE_SERVER", saved);
    else
        qunsetenv("PULSE_SERVER");
}

TEST(PulseAudioVolumeControllerWithoutServer, AServerThatNeverAnswersIsNoOutputDeviceAtTheDeadline)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("native")));
    // Listens, never accepts: the connection is queued and the handshake never answered.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves at least one byte of the zeroed sun_path after the copy, which
    // ends the path. A long temporary folder would fail here instead of overrunning the array.
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // Nothing is accepted, so connections pile up in the queue. The backlog of 8 leaves room for
    // one from each of the six controllers.
    ASSERT_EQ(::listen(listener, 8), 0);
    // The short deadline keeps the test quick: six controllers that each wait 200 ms take about
    // 1.2 seconds.
    expectNoOutputDevice(
        [&] { return PulseAudioVolumeController(0.0625f, QStringLiteral("unix:") + QFile::decodeName(path), 200ms); });
    ::close(listener);
}

TEST(PulseAudioVolumeControllerWithoutServer, AServerWithoutSinksIsNoOutputDevice)
{
    // Declared before the server process, so it is destroyed after it. If an assertion returns
    // early, QProcess kills the server first and then the folder is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("native"));
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    // A runtime folder is meant to be accessible to its owner alone, so the permissions are set
    // explicitly instead of being left to the umask.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A private server with no sink at all, apart from the one of the test services.
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without the session bus address, and with its own home, configuration and runtime folders,
    // the private server stays apart from the user's session and settings.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The -n option skips the default startup script, so no sink gets loaded, and -L adds just the
    // module that listens on the socket. Staying in the foreground keeps the server a direct child
    // that QProcess can watch and stop, and the idle time of -1 stops it from quitting while no
    // client is connected.
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    ASSERT_TRUE(server.waitForStarted(10000));
    // Being started does not mean listening yet. The socket file gets up to 100 looks 50 ms apart,
    // about 5 seconds, and the loop ends early if the server exits.
    for (int i = 0; i < 100 && !QFile::exists(socket) && server.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(socket)) << "the private server did not come up";

    expectNoOutputDevice([&] { return PulseAudioVolumeController(0.0625f, QStringLiteral("unix:") + socket); });

    server.terminate();
    // The server gets 5 seconds to end by itself before it is killed, and the second wait collects
    // the killed process.
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
}

TEST(PulseAudioVolumeError, Texts)
{
    // The codes cover a positive, a negative, a zero and the largest 32-bit value, each expected
    // in the text in plain decimal with its sign.
    const std::pair<PulseAudioVolumeError, const char *> cases[] = {
        {PulseAudioVolumeError::readVolumeFailed(3), "Could not read volume (error 3)."},
        {PulseAudioVolumeError::writeVolumeFailed(-17), "Could not change volume (error -17)."},
        {PulseAudioVolumeError::readMuteFailed(0), "Could not read mute state (error 0)."},
        {PulseAudioVolumeError::writeMuteFailed(2147483647), "Could not toggle mute (error 2147483647)."},
        {PulseAudioVolumeError::noOutputDevice(), "No audio output device found."},
    };
    for (const auto &[error, text] : cases) {
        EXPECT_STREQ(error.what(), text);
        EXPECT_EQ(error.description(), QString::fromUtf8(text));
    }
}

} // namespace
} // namespace keyloom
