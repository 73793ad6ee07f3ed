/*
 * Runs DesktopAppearance against an imitation of the desktop's settings portal on a private
 * session bus. FakePortal and the object under test use separate connections to that bus, so the
 * ReadAll call, its answer and the SettingChanged signals really travel as messages. A test fills
 * the portal's table, starts the portal, calls follow() and then waits in the event loop, since
 * nothing arrives before the loop runs. The moc include at the end belongs to FakePortal, whose
 * Q_OBJECT stands in a source file.
 */
#include "KeyloomUI/DesktopAppearance.h"
#include "support/GuiTestApplication.h"
#include "KeyloomAgentCore/tests/support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace keyloom;
using Scheme = DesktopAppearance::ColorScheme;
using SettingsTable = QMap<QString, QVariantMap>;

namespace {

// The colour scheme and the contrast live in the first namespace, the animation switch in the
// second. follow() is expected to ask for both, in this order.
const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeSpace = QStringLiteral("org.gnome.desktop.interface");

// The portal's Settings interface, answering ReadAll from `table`; with `holdAnswers` it keeps the
// call until answerHeldCall().
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Namespace to key to value. It is read when an answer is sent, so it must be filled before
    // that.
    SettingsTable table;
    bool holdAnswers = false;
    QStringList askedFor;
    std::optional<QDBusMessage> heldCall;

    // Needs a held call, so wait until heldCall has a value first: dereferencing an empty optional
    // is undefined.
    void answerHeldCall()
    {
        connection().send(heldCall->createReply(QVariant::fromValue(table)));
        heldCall.reset();
    }
    // Only sends the signal. The table keeps its old value, which lets a test have a signal and a
    // later answer contradict each other.
    void change(const QString &space, const QString &key, const QVariant &value)
    {
        Q_EMIT SettingChanged(space, key, QDBusVariant(value));
    }

public Q_SLOTS:
    // Answers with the whole table whatever namespaces are asked for; the request is recorded for
    // the test to check.
    SettingsTable ReadAll(const QStringList &namespaces)
    {
        askedFor = namespaces;
        if (holdAnswers) {
            // With a delayed reply Qt does not send the return value, so the empty table below
            // never reaches the caller. The message and the connection have to be copied now,
            // because QDBusContext provides them only during the call.
            setDelayedReply(true);
            heldCall = message();
            m_connection = connection();
            return {};
        }
        return table;
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    // Hides the function of QDBusContext, which works only inside a call from the bus.
    // answerHeldCall() runs outside one and gets the connection stored by ReadAll.
    QDBusConnection connection() const { return calledFromDBus() ? QDBusContext::connection() : m_connection; }
    // QDBusConnection has no default constructor, so it starts from a placeholder name until
    // ReadAll stores a real connection.
    QDBusConnection m_connection{QString()};
};

class DesktopAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::ensureGuiApplication();
        // QtDBus cannot marshal the nested map until its type is registered, so this comes before
        // the first message.
        qDBusRegisterMetaType<SettingsTable>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // working bus and client.
        ASSERT_FALSE(bus.address().isEmpty());
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("appearance-client"));
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override
    {
        // connectToBus() returns the open connection of a given name if there is one. Left open,
        // these names would tie the next test to this test's bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("appearance-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("appearance-portal"));
    }

    void startPortal()
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("appearance-portal"));
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // The name is claimed last, so whoever sees the service on the bus also finds its object.
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // Every message the client sent so far has had its answer once the bus answers this one; the event
    // loop then hands those answers on.
    void settle()
    {
        client.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before the client connection and the portal, and therefore destroyed after them.
    keyloom::testing::PrivateSessionBus bus;
    QDBusConnection client{QString()};
    FakePortal portal;
};

TEST_F(DesktopAppearanceTest, ReadsThePortalsSettings)
{
    struct Row {
        const char *name;
        QVariantMap appearance;
        QVariantMap gnome;
        DesktopAppearance::Values expected;
    };
    // The last expected value is reduced motion, the opposite of enable-animations: false there
    // gives true here. An absent key or one of the wrong type, such as 0u in place of a boolean,
    // leaves it false.
    const Row rows[] = {
        {"dark, high contrast, no animations",
         {{QStringLiteral("color-scheme"), 1u}, {QStringLiteral("contrast"), 1u}},
         {{QStringLiteral("enable-animations"), false}},
         {Scheme::PreferDark, true, true}},
        {"light, normal contrast, animations",
         {{QStringLiteral("color-scheme"), 2u}, {QStringLiteral("contrast"), 0u}},
         {{QStringLiteral("enable-animations"), true}},
         {Scheme::PreferLight, false, false}},
        {"values wrapped once more than the interface says",
         {{QStringLiteral("color-scheme"), QVariant::fromValue(QDBusVariant(1u))}},
         {{QStringLiteral("enable-animations"), QVariant::fromValue(QDBusVariant(false))}},
         {Scheme::PreferDark, false, true}},
        // Each of these rows also holds one good value, so that its answer is seen to have arrived.
        {"a colour scheme out of range is no preference",
         {{QStringLiteral("color-scheme"), 7u}, {QStringLiteral("contrast"), 1u}},
         {},
         {Scheme::NoPreference, true, false}},
        {"values of the wrong type count as unset",
         {{QStringLiteral("color-scheme"), 1u}, {QStringLiteral("contrast"), QStringLiteral("1")}},
         {{QStringLiteral("enable-animations"), 0u}},
         {Scheme::PreferDark, false, false}},
    };
    startPortal();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        portal.table = {{appearanceSpace, row.appearance}, {gnomeSpace, row.gnome}};
        // A new object for each row, so that nothing is carried over from the row before.
        DesktopAppearance appearance;
        appearance.follow(client);
        EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.values() == row.expected; }, 5000));
        EXPECT_EQ(portal.askedFor, (QStringList{appearanceSpace, gnomeSpace}));
    }
}

TEST_F(DesktopAppearanceTest, FollowsSettingChanged)
{
    portal.table = {{appearanceSpace, {{QStringLiteral("color-scheme"), 1u}}}};
    startPortal();
    DesktopAppearance appearance;
    // Attached before follow(), so that the notification caused by the first answer is counted
    // too.
    QSignalSpy changes(&appearance, &DesktopAppearance::changed);
    appearance.follow(client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.isDark(); }, 5000));
    EXPECT_EQ(appearance.drawingAppearance(), DrawingAppearance::Dark);

    portal.change(appearanceSpace, QStringLiteral("contrast"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.increasedContrast(); }, 5000));
    EXPECT_EQ(appearance.drawingAppearance(), DrawingAppearance::HighContrastDark);
    portal.change(gnomeSpace, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.reduceMotion(); }, 5000));
    portal.change(appearanceSpace, QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.colorScheme() == Scheme::PreferLight; }, 5000));
    EXPECT_EQ(appearance.drawingAppearance(), DrawingAppearance::HighContrastLight);
    // One each for the first answer, the contrast, the animations and the colour scheme.
    EXPECT_EQ(changes.count(), 4);

    // Keys of no interest, and a value equal to the current one, notify nobody.
    // The change after them arrives after them too.
    portal.change(appearanceSpace, QStringLiteral("accent-color"), 3u);
    portal.change(appearanceSpace, QStringLiteral("color-scheme"), 2u);
    portal.change(appearanceSpace, QStringLiteral("contrast"), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.increasedContrast(); }, 5000));
    // Only the contrast going back to normal adds to the 4. A count of 6 or 7 would mean that the
    // unknown key or the repeated scheme had notified as well.
    EXPECT_EQ(changes.count(), 5);
}

TEST_F(DesktopAppearanceTest, AChangeDuringTheReadIsNotUndoneByItsAnswer)
{
    portal.holdAnswers = true;
    // The answer will say light with increased contrast, while the signal sent in the meantime
    // says dark. The two disagree on the scheme only.
    portal.table = {{appearanceSpace, {{QStringLiteral("color-scheme"), 2u}, {QStringLiteral("contrast"), 1u}}}};
    startPortal();
    DesktopAppearance appearance;
    appearance.follow(client);
    // follow() has returned while the portal still holds its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.heldCall.has_value(); }, 5000));
    EXPECT_EQ(appearance.values(), DesktopAppearance::Values{});

    portal.change(appearanceSpace, QStringLiteral("color-scheme"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.isDark(); }, 5000));
    portal.answerHeldCall();
    // The contrast comes from the answer alone, so it marks the moment the answer has been taken
    // in. Without this wait the scheme check could pass before the answer arrived. It also shows
    // that keys that did not change meanwhile are still accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.increasedContrast(); }, 5000));
    EXPECT_EQ(appearance.colorScheme(), Scheme::PreferDark);
}

TEST_F(DesktopAppearanceTest, DefaultsWithoutAPortalOrABus)
{
    DesktopAppearance withoutPortal;
    QSignalSpy changes(&withoutPortal, &DesktopAppearance::changed);
    withoutPortal.follow(client);
    // Nothing is going to change, so there is no condition to wait for; settle() makes sure the
    // failed call has had its answer before the checks.
    settle();
    EXPECT_EQ(withoutPortal.values(), DesktopAppearance::Values{});
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(withoutPortal.drawingAppearance(), DrawingAppearance::Light);

    DesktopAppearance withoutBus;
    withoutBus.follow(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                    QStringLiteral("appearance-nowhere")));
    EXPECT_EQ(withoutBus.values(), DesktopAppearance::Values{});
    // TearDown closes only the two names of the fixture.
    QDBusConnection::disconnectFromBus(QStringLiteral("appearance-nowhere"));
}

} // namespace

#include "DesktopAppearanceTest.moc"
