/*
 * Starts a child process with its stderr on a pipe, then alternates between checking whether the
 * child has ended and handing on what the pipe offers. Once the child is reaped, a short drain
 * with a fixed deadline collects what is left, and only then is the wait status turned into an
 * outcome. The callback runs on the calling thread, between those checks, so a slow one delays
 * noticing the end.
 */
#include "ShortcutCommand.h"

#include "KeyloomAgentCore/linux/FileDescriptor.h"
#include "KeyloomAgentCore/linux/Pidfd.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace keyloom {

namespace {

using Clock = std::chrono::steady_clock;

// How long stderr is still read after the command has ended.
constexpr std::chrono::milliseconds drainAfterExit{100};

// Waits at most `timeoutMs` (-1: no limit) for the pipe, or for the command's end when `pidFd` is
// given, and hands on what the pipe offers; closes it at its end.
void pump(FileDescriptor &pipe, int pidFd, int timeoutMs, const std::function<void(QByteArrayView)> &onData)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (pipe.isOpen())
        fds[count++] = {pipe.get(), POLLIN, 0};
    if (pidFd >= 0)
        fds[count++] = {pidFd, POLLIN, 0};
    // An open pipe is always entry 0, so its revents are tested only after isOpen(). Any event
    // counts, not just POLLIN: a hangup alone must reach read(), whose 0 closes the pipe.
    if (::poll(fds, count, timeoutMs) <= 0 || !pipe.isOpen() || fds[0].revents == 0)
        return; // time up, EINTR, or only the command's end

    char chunk[16 * 1024];
    const ssize_t got = ::read(pipe.get(), chunk, sizeof chunk);
    if (got > 0)
        onData(QByteArrayView(chunk, got));
    else if (got == 0 || errno != EINTR)
        pipe.reset();
}

CommandOutcome outcomeOf(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
            return {CommandOutcome::Kind::cancelled, 128 + signal};
        // For example, SIGSEGV (11) gives 139, the number a shell would report.
        return {CommandOutcome::Kind::failed, 128 + signal};
    }
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return {CommandOutcome::Kind::succeeded, 0};
    if (code == 130 || code == 143)
        return {CommandOutcome::Kind::cancelled, code};
    return {CommandOutcome::Kind::failed, code};
}

} // namespace

CommandOutcome runCommand(const QStringList &command, const std::function<void(QByteArrayView)> &onStandardError)
{
    std::vector<QByteArray> storage;
    for (const QString &argument : command)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    // argv points into storage, so storage must stay unchanged until the spawn.
    for (QByteArray &item : storage) {
        // A C string would end at the NUL and silently cut the argument short.
        if (item.contains('\0'))
            return {CommandOutcome::Kind::notStarted, EINVAL};
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);

    FileDescriptor errRead;
    FileDescriptor errWrite;
    if (const int error = makeChildPipe(errRead, errWrite); error != 0)
        return {CommandOutcome::Kind::notStarted, error};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // The actions run in order: closing from 3 up any earlier could close the pipe end before it
    // is duplicated.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return {CommandOutcome::Kind::notStarted, error};
    // While this copy is open, the pipe never reports its end.
    errWrite.reset();

    // Without a pidfd (old kernels) the command is looked at every 50 ms instead.
    const FileDescriptor pidFd(pidfdOpen(pid));
    int status = 0;
    for (;;) {
        // With the pipe closed there is nothing left to pump, so waitpid may block.
        const pid_t ended = ::waitpid(pid, &status, errRead.isOpen() ? WNOHANG : 0);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            return {CommandOutcome::Kind::failed, 1};
        if (ended == 0)
            pump(errRead, pidFd.get(), pidFd.isOpen() ? -1 : 50, onStandardError);
    }

    const Clock::time_point drainEnd = Clock::now() + drainAfterExit;
    while (errRead.isOpen() && Clock::now() < drainEnd) {
        // Rounding up keeps 0.4 ms from becoming a busy poll of 0; the clamp keeps a deadline just
        // passed from giving -1, which means no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(drainEnd - Clock::now()).count();
        pump(errRead, -1, int(std::max<decltype(left)>(left, 0)), onStandardError);
    }
    return outcomeOf(status);
}

} // namespace keyloom
