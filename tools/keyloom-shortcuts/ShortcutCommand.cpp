#include "ShortcutCommand.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace keyloom {

CommandOutcome runCommand(const QStringList &command)
{
    std::vector<QByteArray> storage;
    for (const QString &argument : command)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &item : storage) {
        if (item.contains('\0'))
            return {CommandOutcome::Kind::notStarted, EINVAL};
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return {CommandOutcome::Kind::notStarted, error};

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {CommandOutcome::Kind::failed, 1};
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
            return {CommandOutcome::Kind::cancelled, 128 + signal};
        return {CommandOutcome::Kind::failed, 128 + signal};
    }
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return {CommandOutcome::Kind::succeeded, 0};
    if (code == 130 || code == 143)
        return {CommandOutcome::Kind::cancelled, code};
    return {CommandOutcome::Kind::failed, code};
}

} // namespace keyloom
