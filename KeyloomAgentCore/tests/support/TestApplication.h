#pragma once

#include <QByteArray>

namespace keyloom::test {

// The test program's Qt application (QCoreApplication or QGuiApplication), made on first use and
// kept to the end of the process. `name` is its argv[0], and so its application name.
template <typename Application>
Application &application(const char *name)
{
    static int argc = 1;
    static QByteArray program(name);
    static char *argv[] = {program.data(), nullptr};
    static Application instance(argc, argv);
    return instance;
}

} // namespace keyloom::test
