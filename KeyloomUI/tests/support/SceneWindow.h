#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

namespace keyloom::uitest {

// A QML scene in a window of its own size, drawn by the software renderer as the agent's windows are.
class SceneWindow {
public:
    // Chooses the software renderer and makes the test application; before the first window.
    static void prepare();
    // Waits for the keys' faces still being drawn in the background.
    ~SceneWindow();

    // Creates the scene and shows it; the component's errors, or an empty string.
    QString load(const char *qml, const QString &fileName);
    // The window's pixels; saved under `saveAs` in KEYLOOM_UI_GRAB_DIR when that is set, to look at.
    QImage grab(const char *saveAs);

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root; // destroyed before the engine and the window
};

} // namespace keyloom::uitest
