// A stand-in for a copy of the agent, for the single-instance guard's live test. Every copy runs this
// same program file; what a copy does is given by its one argument:
//   wait               prints "ready", then waits to be ended
//   wait-ignoring-term as wait, but lives on through SIGTERM (printing "term" when it gets one)
//   guard              runs the guard, writing its trace to $KEYLOOM_TEST_TRACE_FILE, and exits
#include "KeyloomAgent/shell/SingleInstanceGuard.h"
#include "KeyloomAgent/trace/DebugTrace.h"

#include <QString>
#include <QUrl>

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

void say(const char *line)
{
    const ssize_t written = write(STDOUT_FILENO, line, strlen(line));
    (void)written;
}

void noteTerm(int)
{
    say("term\n");
}

[[noreturn]] void waitToBeEnded()
{
    say("ready\n");
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("wait"))
        waitToBeEnded();
    if (mode == QLatin1String("wait-ignoring-term")) {
        struct sigaction action {};
        action.sa_handler = noteTerm;
        sigaction(SIGTERM, &action, nullptr);
        waitToBeEnded();
    }
    if (mode == QLatin1String("guard")) {
        // Without a running application the trace posts nothing; the file gets every line.
        keyloom::DebugTrace::setSettings({QStringLiteral("482913"), qEnvironmentVariable("KEYLOOM_TEST_TRACE_FILE"),
                                          QUrl(QStringLiteral("http://127.0.0.1:7820/ingest/test"))});
        keyloom::SingleInstanceGuard::enforce();
        keyloom::DebugTrace::waitForPendingWrites();
        return 0;
    }
    return 2;
}
