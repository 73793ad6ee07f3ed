// keyloom-shortcuts: lists and runs the user's Shortcuts, the files of
// $XDG_DATA_HOME/KeyloomAgent/Shortcuts/.
//
//   keyloom-shortcuts list [--show-identifiers]   one line per Shortcut: "<name> (<identifier>)"
//   keyloom-shortcuts run <identifier>            runs it; the identifier is taken literally
//
// Exit status: 0 done; 1 the Shortcut is not there or its command failed (the reason on stderr);
// 143 its command was cancelled; 64 a usage error. The agent sorts failures by the words on stderr
// ("not found", "cancel"), so the texts below avoid those words where they do not apply, and what
// the command itself writes there is passed on with those words broken.
#include "CommandErrorFilter.h"
#include "ShortcutCommand.h"

#include "KeyloomAgentCore/linux/ShortcutFolder.h"

#include <QString>

#include <cstdio>
#include <system_error>

using namespace keyloom;

namespace {

constexpr int exitFailed = 1;
constexpr int exitCancelled = 143;
constexpr int exitUsage = 64;

void writeBytes(std::FILE *stream, QByteArrayView bytes)
{
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void write(std::FILE *stream, const QString &line)
{
    writeBytes(stream, (line + u'\n').toUtf8());
}

int usage()
{
    write(stderr, QStringLiteral("usage: keyloom-shortcuts list [--show-identifiers]\n"
                                 "       keyloom-shortcuts run <identifier>"));
    return exitUsage;
}

QString startFailure(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("no such program");
    case EACCES:
        return QStringLiteral("the program is not executable");
    default:
        return QString::fromStdString(std::generic_category().message(error));
    }
}

int list(bool showIdentifiers)
{
    const ShortcutFolder::Listing listing = ShortcutFolder::read();
    for (const QString &problem : listing.problems)
        write(stderr, QStringLiteral("keyloom-shortcuts: skipped ") + problem);
    for (const ShortcutDefinition &shortcut : listing.shortcuts)
        write(stdout, showIdentifiers ? shortcut.name + QStringLiteral(" (") + shortcut.identifier + u')' : shortcut.name);
    return 0;
}

int run(const QString &identifier)
{
    const std::optional<ShortcutDefinition> shortcut = ShortcutFolder::find(ShortcutFolder::read().shortcuts, identifier);
    if (!shortcut) {
        write(stderr, QStringLiteral("Shortcut not found: ") + identifier);
        return exitFailed;
    }
    CommandErrorFilter filter;
    bool lineOpen = false;
    const CommandOutcome outcome = runCommand(shortcut->command, [&](QByteArrayView chunk) {
        writeBytes(stderr, filter.take(chunk));
        lineOpen = !chunk.endsWith('\n');
    });
    writeBytes(stderr, filter.finish());
    // The tool's own words start a line of their own, so none runs on from the command's text.
    const auto say = [&](const QString &line) {
        write(stderr, lineOpen ? u'\n' + line : line);
    };

    switch (outcome.kind) {
    case CommandOutcome::Kind::succeeded:
        return 0;
    case CommandOutcome::Kind::cancelled:
        say(QStringLiteral("The Shortcut was cancelled."));
        return exitCancelled;
    case CommandOutcome::Kind::notStarted:
        // The program's name is the user's, words and all.
        writeBytes(stderr, CommandErrorFilter::apply(QStringLiteral("Could not start %1: %2.\n")
                                                         .arg(shortcut->command.front(), startFailure(outcome.detail))
                                                         .toUtf8()));
        return exitFailed;
    case CommandOutcome::Kind::failed:
        break;
    }
    say(QStringLiteral("The Shortcut failed (exit status %1).").arg(outcome.detail));
    return exitFailed;
}

} // namespace

int main(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1StringView("list") && argc <= 3) {
        if (argc == 3 && QString::fromLocal8Bit(argv[2]) != QLatin1StringView("--show-identifiers"))
            return usage();
        return list(argc == 3);
    }
    // Whatever follows "run" is the identifier, even when it looks like an option.
    if (command == QLatin1StringView("run") && argc == 3)
        return run(QString::fromLocal8Bit(argv[2]));
    return usage();
}
