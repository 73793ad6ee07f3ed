// The menu window's states, drawn on the offscreen platform over a fake view model: what shows, in which
// order and with which texts, what each button asks the view model for, and the status dot's colour as it
// lands on the screen.
#include "KeyloomAgent/connection/MessageRouter.h"
#include "KeyloomAgent/shell/AgentViewModel.h"

#include "KeyloomUI/DeckBrandPalette.h"
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/DesktopAppearance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <optional>

// Names the static QML module's plugin in code, so the linker keeps it and the engine can find the
// module that holds MenuBarView.qml.
Q_IMPORT_QML_PLUGIN(KeyloomShellPlugin)

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// GoogleTest finds PrintTo through the argument's own namespace. QFont and QString are global
// types, so both overloads stand outside the anonymous namespace below.
inline void PrintTo(const QFont &font, std::ostream *out)
{
    *out << font.toString().toStdString();
}

using namespace keyloom;

namespace {

// What the view model holds at one moment; the derived fields follow from it as in the real one.
struct MenuState {
    // qrBlockContent() repeats this PIN as a literal, so the two have to change together.
    QString pin = QStringLiteral("482913");
    QString qr = QStringLiteral("keyloom://pair?v=1&name=Studio%20PC&code=Qx7kP2mN9vR4tY8wZ3aB6cD1eF5gH0jK2lM4nO6pQ8s");
    QStringList paired;
    bool lockedOut = false;
    bool running = false;
    // An optional and not a plain string, because hasListenerError() asks whether there is a
    // value: an error with an empty text would still count as an error.
    std::optional<QString> error;
    bool connected = false;
    std::optional<QString> coach;
    bool showingCode = false;
};

// The properties and request slots the menu reads from AgentViewModel, under the same names; each
// request is only written down.
class FakeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPIN READ currentPIN NOTIFY changed)
    Q_PROPERTY(QString pairingQRString READ pairingQRString NOTIFY changed)
    Q_PROPERTY(QString bonjourServiceName READ bonjourServiceName NOTIFY changed)
    Q_PROPERTY(QStringList pairedDeviceNames READ pairedDeviceNames NOTIFY changed)
    Q_PROPERTY(bool hasPairedDevices READ hasPairedDevices NOTIFY changed)
    Q_PROPERTY(bool isLockedOut READ isLockedOut NOTIFY changed)
    Q_PROPERTY(bool isListenerRunning READ isListenerRunning NOTIFY changed)
    Q_PROPERTY(bool hasListenerError READ hasListenerError NOTIFY changed)
    Q_PROPERTY(QString listenerError READ listenerError NOTIFY changed)
    Q_PROPERTY(bool hasConnectedPhone READ hasConnectedPhone NOTIFY changed)
    Q_PROPERTY(bool hasShortcutCoachMessage READ hasShortcutCoachMessage NOTIFY changed)
    Q_PROPERTY(QString shortcutCoachMessage READ shortcutCoachMessage NOTIFY changed)
    Q_PROPERTY(bool isShowingPairingCode READ isShowingPairingCode NOTIFY changed)
    Q_PROPERTY(QString pairingStatusText READ pairingStatusText NOTIFY changed)

public:
    // The whole state is stored before the one shared signal goes out. Every property names that
    // signal as its notifier, so the view's bindings re-read a consistent state and never a mix of
    // two rows.
    void setState(const MenuState &state)
    {
        m_state = state;
        Q_EMIT changed();
    }

    QString currentPIN() const { return m_state.pin; }
    QString pairingQRString() const { return m_state.qr; }
    QString bonjourServiceName() const { return QStringLiteral("Studio PC"); }
    QStringList pairedDeviceNames() const { return m_state.paired; }
    bool hasPairedDevices() const { return !m_state.paired.isEmpty(); }
    bool isLockedOut() const { return m_state.lockedOut; }
    bool isListenerRunning() const { return m_state.running; }
    bool hasListenerError() const { return m_state.error.has_value(); }
    QString listenerError() const { return m_state.error.value_or(QString()); }
    bool hasConnectedPhone() const { return m_state.connected; }
    bool hasShortcutCoachMessage() const { return m_state.coach.has_value(); }
    QString shortcutCoachMessage() const { return m_state.coach.value_or(QString()); }
    bool isShowingPairingCode() const { return m_state.showingCode; }
    // Paired names win over the lockout, and the lockout wins over waiting. With one phone paired
    // the text is its name even if lockedOut is set; two names are joined with a comma and a
    // space.
    QString pairingStatusText() const
    {
        if (!m_state.paired.isEmpty())
            return m_state.paired.join(QStringLiteral(", "));
        return m_state.lockedOut ? AgentViewModel::lockedOutText : AgentViewModel::waitingText;
    }

    // Requests in the order they arrived. The tests clear it before each click, so one entry means
    // exactly one request.
    QStringList calls;

public Q_SLOTS:
    // Each slot writes down its own name, spelled as in Click::call, and leaves the state alone. A
    // click therefore does not change which buttons are showing for the clicks after it.
    void requestRestartListener() { calls.append(QStringLiteral("requestRestartListener")); }
    void requestShowPairingCode() { calls.append(QStringLiteral("requestShowPairingCode")); }
    void requestHidePairingCode() { calls.append(QStringLiteral("requestHidePairingCode")); }
    void requestUnpairAll() { calls.append(QStringLiteral("requestUnpairAll")); }
    void requestDismissShortcutCoach() { calls.append(QStringLiteral("requestDismissShortcutCoach")); }

Q_SIGNALS:
    void changed();

private:
    MenuState m_state;
};

// Every named item whose visibility depends on the state.
const QStringList switchedItems = {
    QStringLiteral("pairedLabel"),   QStringLiteral("lockoutLabel"),      QStringLiteral("qrBlock"),
    QStringLiteral("coachHint"),     QStringLiteral("listenerError"),     QStringLiteral("restartButton"),
    QStringLiteral("pairingCodeButton"), QStringLiteral("unpairButton"),
};

// SuccessDimmed is the success colour at 0.85 opacity, so its expected value depends on what lies
// behind the dot; the other three are compared with the palette directly.
enum class Dot { Success, SuccessDimmed, Danger, Warning };

// One button to press, by object name, and the single effect it must have.
struct Click {
    const char *button;
    const char *call; // the view-model request, "quit" for the view's quitRequested, "editDeck" for its
                      // editDeckRequested
};

// One state with all that the menu must show for it. The visible names have to follow the order of
// switchedItems, because the test gathers them in that order and compares the lists as they are.
struct Row {
    const char *name;
    MenuState state;
    QStringList visible;   // of switchedItems
    QStringList content;   // visible texts top to bottom; "---" a divider, "[name]" a symbol, "[QR]" the code
    Dot dot;
    std::vector<Click> clicks;
};

const QString header = QStringLiteral("Keyloom Agent");
const QString divider = QStringLiteral("---");
const QString qrMark = QStringLiteral("[QR]");
// The caption while nothing is paired; rePairing stands in its place when the code is shown
// although a phone is paired.
const QString firstPairing =
    QStringLiteral("Open Keyloom on your iPhone and tap Pair. Point the camera at this code.");
const QString rePairing = QStringLiteral("Scan to pair this iPhone again. This replaces the pairing on this computer.");
// Just a text handed in through the state and expected back on the screen; these tests open no
// port.
const QString portInUse = QStringLiteral("Port 9847 is already in use. Quit the other Keyloom Agent first.");

// The texts of the code block from heading to PIN. The divider inside it belongs to the block; the
// one that follows the block is added by each row.
QStringList qrBlockContent(const QString &caption)
{
    return {QStringLiteral("Scan with iPhone"), qrMark, caption, divider, QStringLiteral("Manual code"),
            QStringLiteral("482913")};
}

// Builds the table by copying a state and changing a field or two. The rows run in this order on
// one and the same view, so each also checks the change from the row before: "the hint dismissed"
// goes back to the connected state right after the row that showed the hint.
std::vector<Row> rows()
{
    const QStringList phone{QStringLiteral("Anna’s Phone")};
    const Click quit{"quitButton", "quit"};
    const Click editDeck{"editDeckButton", "editDeck"};
    const QString editDeckTitle = QStringLiteral("Edit Deck…");
    const Click show{"pairingCodeButton", "requestShowPairingCode"};
    const Click unpair{"unpairButton", "requestUnpairAll"};
    const QStringList pairedButtons{editDeckTitle, QStringLiteral("Show Pairing Code…"), QStringLiteral("Unpair iPhone")};
    const QStringList pairedLabel{QStringLiteral("[iphone.gen3]"), QStringLiteral("Anna’s Phone")};

    // All defaults: neither running nor failed, which is what the menu shows as "Starting…" with
    // the warning dot.
    MenuState fresh;
    MenuState ready;
    ready.running = true;
    MenuState connected = ready;
    connected.paired = phone;
    connected.connected = true;
    // Still running and still paired; only the connection is gone, which turns the dot from
    // Success to SuccessDimmed.
    MenuState waiting = connected;
    waiting.connected = false;
    MenuState showing = connected;
    showing.showingCode = true;
    MenuState locked = ready;
    locked.lockedOut = true;
    MenuState failed;
    failed.error = portInUse;
    MenuState coached = connected;
    coached.coach = MessageRouter::shortcutCoachText;
    // Copied from the waiting state, so the phone is paired but not connected. The error must then
    // win over the waiting text and dot, while the hint and the paired buttons stay.
    MenuState failedPaired = waiting;
    failedPaired.running = false;
    failedPaired.error = portInUse;
    failedPaired.coach = MessageRouter::shortcutCoachText;

    return {
        {"fresh start, nothing paired, listener not ready", fresh, {QStringLiteral("qrBlock")},
         QStringList{header} + qrBlockContent(firstPairing) + QStringList{divider, QStringLiteral("Starting…"),
                                                                          editDeckTitle, QStringLiteral("Quit")},
         Dot::Warning, {editDeck, quit}},
        {"listener ready, nothing paired", ready, {QStringLiteral("qrBlock")},
         QStringList{header} + qrBlockContent(firstPairing) + QStringList{divider, QStringLiteral("Ready for iPhone"),
                                                                          editDeckTitle, QStringLiteral("Quit")},
         Dot::SuccessDimmed, {quit}},
        {"one phone paired and connected", connected,
         {QStringLiteral("pairedLabel"), QStringLiteral("pairingCodeButton"), QStringLiteral("unpairButton")},
         QStringList{header} + pairedLabel + QStringList{divider, QStringLiteral("iPhone connected")} + pairedButtons +
             QStringList{QStringLiteral("Quit")},
         Dot::Success, {show, unpair, quit}},
        {"one phone paired, not connected", waiting,
         {QStringLiteral("pairedLabel"), QStringLiteral("pairingCodeButton"), QStringLiteral("unpairButton")},
         QStringList{header} + pairedLabel + QStringList{divider, QStringLiteral("Waiting for iPhone")} +
             pairedButtons + QStringList{QStringLiteral("Quit")},
         Dot::SuccessDimmed, {show, unpair}},
        {"after Show Pairing Code with a paired phone", showing,
         {QStringLiteral("qrBlock"), QStringLiteral("pairingCodeButton"), QStringLiteral("unpairButton")},
         QStringList{header} + qrBlockContent(rePairing) +
             QStringList{divider, QStringLiteral("iPhone connected"), editDeckTitle, QStringLiteral("Hide Pairing Code"),
                         QStringLiteral("Unpair iPhone"), QStringLiteral("Quit")},
         Dot::Success, {{"pairingCodeButton", "requestHidePairingCode"}, unpair}},
        {"five failed PIN attempts, nothing paired", locked, {QStringLiteral("lockoutLabel")},
         {header, QStringLiteral("[lock.fill]"), QStringLiteral("Pairing locked — too many failed attempts"), divider,
          QStringLiteral("Ready for iPhone"), editDeckTitle, QStringLiteral("Quit")},
         Dot::SuccessDimmed, {quit}},
        {"listener failed", failed,
         {QStringLiteral("qrBlock"), QStringLiteral("listenerError"), QStringLiteral("restartButton")},
         QStringList{header} + qrBlockContent(firstPairing) +
             QStringList{divider, QStringLiteral("Connection failed"), portInUse, QStringLiteral("Restart Agent"),
                         editDeckTitle, QStringLiteral("Quit")},
         Dot::Danger, {{"restartButton", "requestRestartListener"}, quit}},
        {"a blocked Shortcut's hint", coached,
         {QStringLiteral("pairedLabel"), QStringLiteral("coachHint"), QStringLiteral("pairingCodeButton"),
          QStringLiteral("unpairButton")},
         QStringList{header} + pairedLabel +
             QStringList{QStringLiteral("[exclamationmark.shield]"), MessageRouter::shortcutCoachText,
                         QStringLiteral("Dismiss"), divider, divider, QStringLiteral("iPhone connected")} +
             pairedButtons + QStringList{QStringLiteral("Quit")},
         Dot::Success, {{"dismissButton", "requestDismissShortcutCoach"}, show, unpair}},
        {"the hint dismissed", connected,
         {QStringLiteral("pairedLabel"), QStringLiteral("pairingCodeButton"), QStringLiteral("unpairButton")},
         QStringList{header} + pairedLabel + QStringList{divider, QStringLiteral("iPhone connected")} + pairedButtons +
             QStringList{QStringLiteral("Quit")},
         Dot::Success, {}},
        {"everything at once: paired, failed, hint", failedPaired,
         {QStringLiteral("pairedLabel"), QStringLiteral("coachHint"), QStringLiteral("listenerError"),
          QStringLiteral("restartButton"), QStringLiteral("pairingCodeButton"), QStringLiteral("unpairButton")},
         QStringList{header} + pairedLabel +
             QStringList{QStringLiteral("[exclamationmark.shield]"), MessageRouter::shortcutCoachText,
                         QStringLiteral("Dismiss"), divider, divider, QStringLiteral("Connection failed"), portInUse,
                         QStringLiteral("Restart Agent")} +
             pairedButtons + QStringList{QStringLiteral("Quit")},
         Dot::Danger,
         {{"dismissButton", "requestDismissShortcutCoach"}, {"restartButton", "requestRestartListener"}, editDeck,
          show, unpair, quit}},
    };
}

// One piece of visible content. The item pointer is borrowed from the view's scene, so an entry is
// of use only while the view lives and its items stay.
struct Entry {
    QString text;
    QRectF box; // in the scene
    bool symbol = false;
    bool button = false;
    QQuickItem *item = nullptr;
};

// The visible content in the order it is laid out: texts, button titles, dividers, symbols and the code.
void collect(QQuickItem *item, QList<Entry> &entries)
{
    // For an item in a scene this is false as well when a parent is hidden, so returning here
    // leaves out the whole hidden subtree.
    if (!item->isVisible())
        return;
    // Scene coordinates make boxes from different parents comparable.
    const QRectF box = item->mapRectToScene(item->boundingRect());
    const QString name = item->objectName();
    // Dividers are known by the start of their object name, not by type, so a new divider in the
    // view needs such a name to be counted.
    if (name.startsWith(QLatin1String("divider"))) {
        entries.append({divider, box, false, false, item});
        return;
    }
    // Stops at the button. Its title is drawn by a text item inside it, and going on into the
    // children would list "Quit" twice.
    if (item->inherits("QQuickAbstractButton")) {
        entries.append({item->property("text").toString(), box, false, true, item});
        return;
    }
    // Types are matched by class name through the meta-object, which also takes in subclasses and
    // needs no header of the type.
    if (item->inherits("keyloom::PairingQRCodeView")) {
        entries.append({qrMark, box, false, false, item});
        return;
    }
    // Marked as a symbol so that the layout check can pass over it.
    if (item->inherits("keyloom::SymbolImage")) {
        entries.append({QStringLiteral("[%1]").arg(item->property("name").toString()), box, true, false, item});
        return;
    }
    // A visible text is listed even when it is empty, so a label left showing without its text
    // would break the comparison with the row.
    if (item->inherits("QQuickText")) {
        entries.append({item->property("text").toString(), box, false, false, item});
        return;
    }
    // Depth first, in the order of the item tree and not by position. That is why the test
    // compares the boxes' edges as well as the texts.
    for (QQuickItem *child : item->childItems())
        collect(child, entries);
}

QStringList texts(const QList<Entry> &entries)
{
    QStringList out;
    for (const Entry &entry : entries)
        out.append(entry.text);
    return out;
}

// Turns a row's name into a file name: letters and digits are kept in lower case, and any run of
// other characters becomes one hyphen. "a blocked Shortcut's hint" gives
// "menu-a-blocked-shortcut-s-hint".
QString fileName(const char *rowName)
{
    QString name = QStringLiteral("menu-");
    for (const QChar c : QString::fromUtf8(rowName).toLower()) {
        if (c.isLetterOrNumber())
            name.append(c);
        else if (!name.endsWith(QLatin1Char('-')))
            name.append(QLatin1Char('-'));
    }
    return name;
}

// The largest difference in any one channel, with alpha left out: (10, 20, 30) against (12, 20,
// 27) gives 3.
int channelDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Blends an opaque result channel by channel: 200 at opacity 0.85 over 100 gives 170 + 15 = 185.
QColor over(const QColor &top, qreal opacity, const QColor &below)
{
    auto mix = [&](int t, int b) { return qRound(t * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

QtMessageHandler previousHandler = nullptr;
// Points at the running test's list, and is null between tests so that a late message is not
// written into a list that is gone.
QStringList *qmlWarnings = nullptr;

// Records the message for the check in TearDown and then passes it on, so that it still reaches
// the usual output.
void noteWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qmlWarnings && type >= QtWarningMsg)
        qmlWarnings->append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Gives each test its own view, model and list of messages, while the application is shared by the
// whole process. A message recorded between SetUp and TearDown fails the test, even if all its own
// checks pass.
class MenuBarViewTest : public ::testing::Test {
protected:
    // The renderer and the controls' style are both settled here, before the first window or
    // control exists; Qt does not take such a change afterwards.
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        if (!QCoreApplication::instance()) {
            // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
            // these must outlast this function.
            static int argc = 1;
            static char name[] = "MenuBarViewTest";
            static char *argv[] = {name, nullptr};
            // Lives until the process ends, so that later suites find it through instance() and do
            // not create a second one.
            new QGuiApplication(argc, argv);
        }
        // As the agent's main sets it.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void SetUp() override
    {
        // The defaults, without asking a portal.
        DesktopAppearance::setShared(&appearance);
        // Installed before the view is created, so that messages from loading the QML are recorded
        // too.
        previousHandler = qInstallMessageHandler(noteWarnings);
        qmlWarnings = &warnings;

        view = std::make_unique<QQuickView>();
        view->setColor(QGuiApplication::palette().window().color());
        // The window takes its size from the root item, whose height changes with the state;
        // grab() waits for the window to catch up.
        view->setResizeMode(QQuickView::SizeViewToRootObject);
        // Has to come before setSource(), which creates the root item: its bindings read viewModel
        // while they are first evaluated.
        view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/KeyloomShell/MenuBarView.qml")));
        // Stops here on a QML error, since the steps below use the root object.
        ASSERT_EQ(view->status(), QQuickView::Ready);
        root = view->rootObject();
        ASSERT_TRUE(root);
        view->show();
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

        // What a Basic button shows when nobody sets its font.
        QQmlComponent plain(view->engine());
        plain.setData("import QtQuick.Controls.Basic\nButton {}", QUrl());
        std::unique_ptr<QObject> button(plain.create());
        ASSERT_TRUE(button) << plain.errorString().toStdString();
        // Copied out, because the sample button is deleted at the end of this function.
        defaultButtonFont = button->property("font").value<QFont>();
    }

    void TearDown() override
    {
        // The view goes first, while the model and the appearance it uses still exist and while
        // messages from its destruction are still recorded. Only then does the recording stop and
        // the former handler come back.
        view.reset();
        qmlWarnings = nullptr;
        qInstallMessageHandler(previousHandler);
        DesktopAppearance::setShared(nullptr);
        // Compared with an empty list and not just tested for emptiness, so that a failure prints
        // the messages.
        EXPECT_EQ(warnings, QStringList());
    }

    // Finds a descendant of the root by object name, and gives null if there is none; callers that
    // are not sure of the name check the result.
    QQuickItem *item(const QString &name) const { return root->findChild<QQuickItem *>(name); }

    // Lays the view out anew and draws it once the window has taken the view's new height; saved to
    // KEYLOOM_MENU_GRAB_DIR when set, to look at.
    QImage grab(const QString &saveAs)
    {
        QImage image;
        // A new state changes the root's height, and the window follows through events. Each round
        // draws, lets the events run and stops once root, window and image agree on the height.
        // After five rounds the last image is returned even if they do not.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A format without alpha, so that the sampled colours are opaque and compare directly
            // with the palette's.
            image = view->grabWindow().convertToFormat(QImage::Format_RGB32);
            QCoreApplication::processEvents();
            if (view->height() == qRound(root->height()) && image.height() == view->height())
                break;
        }
        if (const QString folder = qEnvironmentVariable("KEYLOOM_MENU_GRAB_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(saveAs + QStringLiteral(".png")));
        return image;
    }

    // Sends a press and a release through the window at the button's centre, instead of calling
    // the button. A button covered by another item or lying outside the window would not get them.
    void click(QQuickItem *button)
    {
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // This and the model are declared before the view, so they would outlive it even without the
    // reset in TearDown.
    DesktopAppearance appearance;
    FakeViewModel model;
    std::unique_ptr<QQuickView> view;
    // Owned by the view, and not to be used after the view is reset.
    QQuickItem *root = nullptr;
    QStringList warnings;
    QFont defaultButtonFont;
};

} // namespace

// Keeps the fake honest: a property or request renamed or retyped in the real view model fails
// here, while the tests over the fake would go on passing. It looks in one direction, so what the
// real one has beyond the fake goes unnoticed.
TEST(MenuBarViewFakeTest, TheFakeHasTheRealViewModelsPropertiesAndRequests)
{
    const QMetaObject &fake = FakeViewModel::staticMetaObject;
    const QMetaObject &real = AgentViewModel::staticMetaObject;
    // Starts at the offset to leave out what QObject itself declares, such as objectName.
    for (int i = fake.propertyOffset(); i < fake.propertyCount(); ++i) {
        const QMetaProperty property = fake.property(i);
        SCOPED_TRACE(property.name());
        const int index = real.indexOfProperty(property.name());
        // An assertion that stops the test, since the index is used on the next lines.
        ASSERT_GE(index, 0);
        EXPECT_EQ(real.property(index).metaType(), property.metaType());
        EXPECT_TRUE(real.property(index).hasNotifySignal());
    }
    for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
        const QMetaMethod method = fake.method(i);
        // The signal is skipped because the fake has a single one for all properties; the real
        // class need only have some notify signal for each.
        if (method.methodType() == QMetaMethod::Signal)
            continue;
        SCOPED_TRACE(method.methodSignature().toStdString());
        EXPECT_GE(real.indexOfMethod(method.methodSignature()), 0);
    }
}

TEST_F(MenuBarViewTest, EveryStateShowsItsItemsTextsDotAndActions)
{
    // The root's signals are declared in QML and have no C++ member to point to, so the spies
    // connect by signature text.
    QSignalSpy quit(root, SIGNAL(quitRequested()));
    QSignalSpy editDeck(root, SIGNAL(editDeckRequested()));
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        model.setState(row.state);
        // Drawing comes before the checks because it also brings the layout up to date; positions
        // read straight after setState() could still be those of the row before.
        const QImage image = grab(fileName(row.name));

        QStringList visible;
        for (const QString &name : switchedItems) {
            QQuickItem *switched = item(name);
            ASSERT_TRUE(switched) << name.toStdString();
            if (switched->isVisible())
                visible.append(name);
        }
        // Compares whole lists, so an item that shows when it should not fails just like one that
        // is missing.
        EXPECT_EQ(visible, row.visible);

        QList<Entry> entries;
        collect(root, entries);
        EXPECT_EQ(texts(entries), row.content);

        // Laid out top to bottom without overlapping, all inside the window, which fits the view.
        EXPECT_EQ(view->size(), QSize(300, qRound(root->height())));
        qreal bottom = 0;
        for (const Entry &entry : entries) {
            // A symbol may stand beside its text, so its box may overlap the next one without
            // anything being wrong.
            if (entry.symbol)
                continue;
            // Half a pixel of overlap is allowed for fractional positions: after a bottom of 40, a
            // top of 39.6 passes and 39.4 fails.
            EXPECT_GE(entry.box.top(), bottom - 0.5) << entry.text.toStdString();
            bottom = entry.box.bottom();
        }
        EXPECT_LE(bottom, root->height());
        // Checked in all rows, also where the code is hidden, since the item stays in the tree and
        // keeps its binding.
        EXPECT_EQ(item(QStringLiteral("pairingQRCode"))->property("qrString").toString(), row.state.qr);

        // The buttons are the toolkit's own; only "Dismiss" is set in the caption font.
        for (const Entry &entry : entries) {
            if (!entry.button)
                continue;
            const QFont font = entry.item->property("font").value<QFont>();
            if (entry.text == QLatin1String("Dismiss"))
                EXPECT_EQ(font, DeckTypography::ui(DeckTypography::TextStyle::Caption, DeckTypography::Weight::Regular));
            else
                EXPECT_EQ(font, defaultButtonFont) << entry.text.toStdString();
        }

        // The dot's centre against the palette; the dimmed green over the glass just beside it.
        QQuickItem *dot = item(QStringLiteral("statusDot"));
        const QPointF centre = dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2));
        const QColor sampled = image.pixelColor(centre.toPoint());
        // Eight pixels to the left has to be outside the dot but on the same background; a larger
        // dot or a neighbour that close would spoil the expected blend.
        const QColor backing = image.pixelColor(centre.toPoint() - QPoint(8, 0));
        QColor expected;
        switch (row.dot) {
        case Dot::Success: expected = DeckBrandPalette::success(); break;
        case Dot::SuccessDimmed: expected = over(DeckBrandPalette::success(), 0.85, backing); break;
        case Dot::Danger: expected = DeckBrandPalette::danger(); break;
        case Dot::Warning: expected = DeckBrandPalette::warning(); break;
        }
        // Allows three steps in each channel for rounding in the blend, so 0x34 passes against
        // 0x37 but not against 0x38.
        EXPECT_LE(channelDistance(sampled, expected), 3)
            << "sampled " << sampled.name().toStdString() << ", expected " << expected.name().toStdString();

        for (const Click &expectedClick : row.clicks) {
            SCOPED_TRACE(expectedClick.button);
            QQuickItem *button = item(QString::fromLatin1(expectedClick.button));
            ASSERT_TRUE(button && button->isVisible());
            // Cleared before each click, so that the counts below belong to this click alone.
            model.calls.clear();
            quit.clear();
            editDeck.clear();
            click(button);
            // As a QByteArray it is compared by its text; comparing the two char pointers would
            // compare addresses.
            const QByteArray call(expectedClick.call);
            EXPECT_EQ(quit.count(), call == "quit" ? 1 : 0);
            EXPECT_EQ(editDeck.count(), call == "editDeck" ? 1 : 0);
            // The view's own two signals must leave the view model untouched, and a request must
            // be the one thing the click caused.
            if (call == "quit" || call == "editDeck")
                EXPECT_EQ(model.calls, QStringList());
            else
                EXPECT_EQ(model.calls, QStringList{QString::fromLatin1(expectedClick.call)});
        }
    }
}

TEST_F(MenuBarViewTest, ControlQEndsTheAgentWhileTheWindowHasTheFocus)
{
    QSignalSpy quit(root, SIGNAL(quitRequested()));
    // Shortcuts work in the active window, so a key sent before the activation has come through
    // could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    // The plain letter must do nothing: the count stays at the 1 from Control+Q.
    QTest::keyClick(view.get(), Qt::Key_Q);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(model.calls, QStringList());
}

#include "MenuBarViewTest.moc"
