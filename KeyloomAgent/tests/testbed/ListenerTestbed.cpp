// The agent's connection service as the agent composes it (pairing over the live paired-device store,
// the message router with the live executors, the deck store in the XDG data folder, the icon
// providers), for the black-box suite. Reports on standard output:
//   READY <port>            the listener runs (the bound port, also for --port 0)
//   ERROR <retries> <text>  the listener's last error changed (retries: port-conflict restarts so far)
// Test controls, one line each on standard input, each answered by one line:
//   secrets            -> SECRETS <pin> <code>
//   show pairing code  -> SHOWN <pin> <code>      (another phone may replace the paired one)
//   unpair             -> UNPAIRED | FAILED <text>
//   save deck <cat>    -> SAVED | FAILED <text>   (saves the current deck, then pushes the snapshot)
//   reset deck <cat>   -> RESET | FAILED <text>
//   last error         -> LAST_ERROR <retries> <text or "none">
// Options: --port N (default 9847), --host ADDRESS (default any), --advertise (publish over Avahi),
//          --file-store (paired devices in the fallback file, never the Secret Service), --shortcuts-tool PATH,
//          and limits shortened for a test (the agent's own values otherwise): --handshake-timeout-ms N,
//          --unpaired-idle-timeout-ms N, --max-unsent-bytes N.
#include "KeyloomAgent/discovery/AvahiServicePublisher.h"
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/connection/ListenerService.h"
#include "KeyloomAgent/pairing/store/LivePairedDeviceStore.h"
#include "KeyloomAgent/connection/MessageRouter.h"
#include "KeyloomAgent/pairing/store/PairedDeviceFileStore.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"

#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "KeyloomAgentCore/SystemActionRunner.h"
#include "KeyloomAgentCore/WorkspaceClient.h"

#include "protocol/DeckTemplate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace keyloom;

namespace {

// The flush matters when standard output is a pipe: the line would otherwise sit in the buffer
// while the reader waits for it.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Holds the composed service and runs the controls against it. Members are built in declaration
// order and destroyed in reverse: the store comes before the pairing service, everything the
// router's constructor takes comes before the router, and the router and publisher come before the
// listener service that is given them. Keep that order when adding a member.
struct Testbed {
    WorkspaceClient workspace;
    std::shared_ptr<PairedDeviceStoring> store;
    PairingService pairing;
    DeckStore deckStore;
    AppIconProvider appIcons;
    ShortcutIconProvider shortcutIcons;
    MessageRouter router;
    std::unique_ptr<AvahiServicePublisher> publisher;
    ListenerService service;

    Testbed(std::shared_ptr<PairedDeviceStoring> pairedStore, std::optional<QString> shortcutsTool, bool advertise,
            int port, const QHostAddress &address)
        : workspace(WorkspaceClient::live())
        , store(std::move(pairedStore))
        , pairing(store)
        , deckStore(DeckStorageLocation::standard())
        , router(pairing, AppMessageHandler(AppLauncher(workspace)), ActionMessageHandler(SystemActionRunner()),
                 ShortcutWireHandler(ShortcutMessageHandler(ShortcutsRunner(std::move(shortcutsTool)))), deckStore,
                 workspace, appIcons, shortcutIcons)
        , publisher(advertise ? std::make_unique<AvahiServicePublisher>() : nullptr)
        , service(router, publisher.get(), port, address)
    {
    }

    // Reads the current deck, saves it back unchanged and only then broadcasts, so the push
    // follows a finished save. An exception from the read or the save skips the broadcast and
    // reaches control(), which answers FAILED.
    QCoro::Task<void> saveDeck(DeckCategoryID category)
    {
        QCoro::Task<DeckTemplate> reading = deckStore.deck(category, workspace);
        DeckTemplate current = co_await reading;
        QCoro::Task<void> saving = deckStore.saveDeck(std::move(current), category, workspace);
        co_await saving;
        QCoro::Task<int> pushing = service.broadcastDecksSnapshot();
        co_await pushing;
    }

    // The line is taken by value because the coroutine can outlive the caller's string once it
    // suspends. Exceptions derived from std::exception become a FAILED answer here; the caller
    // drops the task, so nobody else would report them.
    QCoro::Task<void> control(QString line)
    {
        try {
            if (line == QLatin1String("secrets")) {
                say(QStringLiteral("SECRETS %1 %2").arg(pairing.currentPIN(), pairing.currentPairingCode()));
            } else if (line == QLatin1String("show pairing code")) {
                pairing.showPairingCode();
                say(QStringLiteral("SHOWN %1 %2").arg(pairing.currentPIN(), pairing.currentPairingCode()));
            } else if (line == QLatin1String("unpair")) {
                QCoro::Task<void> unpairing = pairing.unpair();
                co_await unpairing;
                say(QStringLiteral("UNPAIRED"));
            } else if (line.startsWith(QLatin1String("save deck "))) {
                // The ten characters of "save deck " are cut off and the rest must be a category's
                // raw value. The reader trims lines, so "save deck" with nothing after it lacks
                // the trailing space and ends up as an unknown control instead.
                const auto category = enumFromRaw<DeckCategoryID>(line.mid(10));
                if (!category) {
                    say(QStringLiteral("FAILED unknown category"));
                    co_return;
                }
                QCoro::Task<void> saving = saveDeck(*category);
                co_await saving;
                say(QStringLiteral("SAVED"));
            } else if (line.startsWith(QLatin1String("reset deck "))) {
                const auto category = enumFromRaw<DeckCategoryID>(line.mid(11));
                if (!category) {
                    say(QStringLiteral("FAILED unknown category"));
                    co_return;
                }
                // Unlike "save deck", this branch requests no broadcast.
                QCoro::Task<DeckTemplate> resetting = deckStore.resetDeck(*category, workspace);
                co_await resetting;
                say(QStringLiteral("RESET"));
            } else if (line == QLatin1String("last error")) {
                const std::optional<QString> &error = service.lastError();
                // The number is filled in before the text, so a percent sign in the error message
                // is not taken for a placeholder.
                say(QStringLiteral("LAST_ERROR %1 %2")
                        .arg(service.portConflictRetries())
                        .arg(error ? *error : QStringLiteral("none")));
            } else {
                say(QStringLiteral("FAILED unknown control"));
            }
        } catch (const std::exception &error) {
            say(QStringLiteral("FAILED %1").arg(QString::fromUtf8(error.what())));
        }
    }

    // The listener starts last, so no peer can connect before the deck storage is prepared and the
    // paired devices are loaded.
    QCoro::Task<void> run()
    {
        QCoro::Task<void> preparing = deckStore.prepareStorage(workspace);
        co_await preparing;
        QCoro::Task<void> loading = pairing.loadPairedDevices();
        co_await loading;
        service.start();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Icons render through the GUI plugins, without a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is constructed, so the variable has to be
    // set before it.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QString::number(KeyloomService::port));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to bind."),
                                        QStringLiteral("address"));
    const QCommandLineOption advertiseOption(QStringLiteral("advertise"), QStringLiteral("Advertise over Avahi."));
    const QCommandLineOption timeoutOption(QStringLiteral("handshake-timeout-ms"),
                                           QStringLiteral("Handshake time-out."), QStringLiteral("ms"));
    const QCommandLineOption idleOption(QStringLiteral("unpaired-idle-timeout-ms"),
                                        QStringLiteral("Idle time-out of connections without the paired token."),
                                        QStringLiteral("ms"));
    const QCommandLineOption unsentOption(QStringLiteral("max-unsent-bytes"),
                                          QStringLiteral("Bytes waiting for a peer that does not read."),
                                          QStringLiteral("bytes"));
    const QCommandLineOption fileStoreOption(QStringLiteral("file-store"),
                                             QStringLiteral("Keep paired devices in the fallback file."));
    const QCommandLineOption toolOption(QStringLiteral("shortcuts-tool"), QStringLiteral("The Shortcuts tool."),
                                        QStringLiteral("path"));
    parser.addOptions(
        {portOption, hostOption, advertiseOption, timeoutOption, idleOption, unsentOption, fileStoreOption, toolOption});
    // Answers --help and rejects unknown options by ending the process, so nothing below runs in
    // those cases.
    parser.process(app);

    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    // QHostAddress parses numeric addresses only and does no name lookup; text it cannot parse
    // gives a null address, which ends the program with status 2 just below.
    const QHostAddress address =
        parser.isSet(hostOption) ? QHostAddress(parser.value(hostOption)) : QHostAddress(QHostAddress::Any);
    if (!portOk || address.isNull()) {
        std::fprintf(stderr, "bad --port or --host\n");
        return 2;
    }

    // With --file-store both stores are passed in explicitly, along with a check that always
    // answers false; otherwise the default constructor makes its own choice.
    std::shared_ptr<PairedDeviceStoring> store =
        parser.isSet(fileStoreOption)
            ? std::make_shared<LivePairedDeviceStore>(std::make_shared<SecretServicePairedDeviceStore>(),
                                                      std::make_shared<PairedDeviceFileStore>(), [] { return false; })
            : std::make_shared<LivePairedDeviceStore>();
    std::optional<QString> tool;
    if (parser.isSet(toolOption))
        tool = parser.value(toolOption);
    Testbed bed(store, tool, parser.isSet(advertiseOption), port, address);
    // Starts from the service's own limits and replaces just those given on the command line. This
    // happens before the event loop runs, and so before run() can start the listener.
    ConnectionLimits limits = bed.service.connectionLimits();
    if (parser.isSet(timeoutOption))
        limits.handshakeTimeout = std::chrono::milliseconds(parser.value(timeoutOption).toInt());
    if (parser.isSet(idleOption))
        limits.unpairedIdleTimeout = std::chrono::milliseconds(parser.value(idleOption).toInt());
    if (parser.isSet(unsentOption))
        limits.maxUnsentBytes = parser.value(unsentOption).toLongLong();
    bed.service.setConnectionLimits(limits);

    // Deferred until the event loop runs, because QCoreApplication::exit() has no effect before
    // exec(), and a start that failed at once would leave the process running. Success needs no
    // handler: the poll below notices the running listener and prints READY.
    QTimer::singleShot(0, &app, [&] {
        bed.run().then([] {}, [](const std::exception &error) {
            std::fprintf(stderr, "start failed: %s\n", error.what());
            QCoreApplication::exit(1);
        });
    });

    // Controls arrive on standard input; the reads never block (the notifier says a line is there).
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // At end of file the descriptor stays readable, so the notifier would fire without
            // pause. Only the controls stop here; the listener keeps running.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                bed.control(line);
        }
    });

    bool wasRunning = false;
    std::optional<QString> reportedError;
    // No real retry count is -1, so the first comparison always differs.
    int reportedRetries = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Printed on each change from stopped to running that the poll sees, so a listener that
        // restarts is announced again with its current port.
        if (bed.service.isRunning() && !wasRunning)
            say(QStringLiteral("READY %1").arg(bed.service.listeningPort()));
        wasRunning = bed.service.isRunning();
        const std::optional<QString> &error = bed.service.lastError();
        // The same text is reported again when the retry count has moved, for example from 0 to 1.
        // A cleared error prints nothing but resets reportedError, so the same message is reported
        // when it returns.
        if (error && (error != reportedError || bed.service.portConflictRetries() != reportedRetries))
            say(QStringLiteral("ERROR %1 %2").arg(bed.service.portConflictRetries()).arg(*error));
        reportedError = error;
        reportedRetries = bed.service.portConflictRetries();
    });
    // Changes are found by polling, so a state that comes and goes between two ticks is not
    // reported.
    poll.start(10);
    return app.exec();
}
