// Runs the real ListenerService for the black-box suite and reports its state on standard output:
//   READY <port>            the listener runs (the bound port, also for --port 0)
//   ERROR <retries> <text>  the listener's last error changed (retries: port-conflict restarts so far)
// Options: --port N (default 9847), --host ADDRESS (default any), --paired-token TOKEN,
//          --advertise (publish over Avahi), --handshake-timeout-ms N.
#include "TestbedRouter.h"

#include "KeyloomAgent/AvahiServicePublisher.h"
#include "KeyloomAgent/ListenerService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace keyloom;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QString::number(KeyloomService::port));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to bind."),
                                        QStringLiteral("address"));
    const QCommandLineOption tokenOption(QStringLiteral("paired-token"), QStringLiteral("The paired device's token."),
                                         QStringLiteral("token"), QStringLiteral("testbed-paired-token"));
    const QCommandLineOption advertiseOption(QStringLiteral("advertise"), QStringLiteral("Advertise over Avahi."));
    const QCommandLineOption timeoutOption(QStringLiteral("handshake-timeout-ms"),
                                           QStringLiteral("Handshake time-out."), QStringLiteral("ms"));
    parser.addOptions({portOption, hostOption, tokenOption, advertiseOption, timeoutOption});
    parser.process(app);

    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    const QHostAddress address =
        parser.isSet(hostOption) ? QHostAddress(parser.value(hostOption)) : QHostAddress(QHostAddress::Any);
    if (!portOk || address.isNull()) {
        std::fprintf(stderr, "bad --port or --host\n");
        return 2;
    }

    testbed::TestbedRouter router(parser.value(tokenOption));
    std::unique_ptr<AvahiServicePublisher> publisher;
    if (parser.isSet(advertiseOption))
        publisher = std::make_unique<AvahiServicePublisher>();
    ListenerService service(router, publisher.get(), port, address);
    if (parser.isSet(timeoutOption)) {
        ConnectionLimits limits = service.connectionLimits();
        limits.handshakeTimeout = std::chrono::milliseconds(parser.value(timeoutOption).toInt());
        service.setConnectionLimits(limits);
    }
    try {
        service.start();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "start failed: %s\n", error.what());
        return 1;
    }

    bool wasRunning = false;
    std::optional<QString> reportedError;
    int reportedRetries = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (service.isRunning() && !wasRunning)
            std::printf("READY %u\n", unsigned(service.listeningPort()));
        wasRunning = service.isRunning();
        const std::optional<QString> &error = service.lastError();
        if (error && (error != reportedError || service.portConflictRetries() != reportedRetries))
            std::printf("ERROR %d %s\n", service.portConflictRetries(), qPrintable(*error));
        reportedError = error;
        reportedRetries = service.portConflictRetries();
        std::fflush(stdout);
    });
    poll.start(10);
    return app.exec();
}
