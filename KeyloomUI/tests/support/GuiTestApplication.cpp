#include "GuiTestApplication.h"

#include <QGuiApplication>

namespace keyloom::uitest {

void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "keyloom-ui-test";
    static char *argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among other static destructors is not worth the risk.
    new QGuiApplication(argc, argv);
}

} // namespace keyloom::uitest
