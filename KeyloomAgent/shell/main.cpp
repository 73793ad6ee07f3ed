// keyloom-agent: the tray program that serves the paired phone.
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/shell/AgentServices.h"
#include "KeyloomAgent/shell/AgentViewModel.h"
#include "KeyloomAgent/shell/MenuBarWindow.h"
#include "KeyloomAgent/shell/SingleInstanceGuard.h"
#include "KeyloomAgent/trace/DebugTrace.h"

#include "KeyloomUI/DeckTypography.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSocketNotifier>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(KeyloomShellPlugin)
Q_IMPORT_QML_PLUGIN(KeyloomEditorPlugin)

using namespace keyloom;

namespace {

int signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    Q_UNUSED(written);
}

// SIGTERM (a newer copy taking over, the session ending) and SIGINT quit the agent cleanly, from the
// event loop rather than inside the handler.
void quitOnSignals(QCoreApplication &app)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    // Without any display the agent still serves the phone; only the menu has nowhere to show.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !hasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("keyloom-agent"));
    QApplication::setApplicationDisplayName(MenuBarWindow::title);
    QApplication::setDesktopFileName(QStringLiteral("io.keyloom.Agent"));
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // A small window of text, a QR code and QPainter-drawn glass: the software renderer draws it as well,
    // starts faster, and spares the agent a GL context and its threads for as long as it runs.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    quitOnSignals(app);

    DeckTypography::registerFonts();
    SingleInstanceGuard::enforce();
    DeckStore deckStore;
    AgentServices services(deckStore);
    AgentViewModel viewModel(services.viewModelServices());

    MenuBarWindow menu(viewModel);
    QObject::connect(&menu, &MenuBarWindow::quitRequested, &app, [] { QCoreApplication::quit(); });
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        menu.show();
    const int status = QApplication::exec();
    // Every change was written when it was made; what is left is work on pool threads (a host-name
    // lookup on D-Bus, a Shortcut run) that must not meet the process's static teardown. The trace's
    // last lines are flushed, then the agent ends at once.
    DebugTrace::waitForPendingWrites();
    std::_Exit(status);
}
