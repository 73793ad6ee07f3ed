// Linked into every program that loads the KeyloomUI QML module, so that its static plugin (and with it
// the module's types) is part of the program.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KeyloomUIPlugin)
