/*
 * Turns three desktop settings served by the settings portal over D-Bus into one Values record and
 * announces when it changes. follow() subscribes to SettingChanged and then sends ReadAll without
 * waiting. The signal and the answer both pass through apply(), which edits a copy of the record,
 * and setValues() stores that copy and emits changed() if it differs. m_changedSinceRead links the
 * two paths, so a signal handled before the read's answer keeps its value. shared() hands out a
 * process-wide instance that setShared() can replace.
 */
#include "KeyloomUI/DesktopAppearance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QVariantMap>

namespace keyloom {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString contrastKey = QStringLiteral("contrast");
const QString enableAnimationsKey = QStringLiteral("enable-animations");

using SettingsTable = QMap<QString, QVariantMap>;

// Some portals wrap a value in one variant more than the interface says.
QVariant unwrapped(QVariant value)
{
    // A plain value passes through untouched, while a uint still inside one QDBusVariant takes one
    // turn. The limit of four ends the loop on deeper nesting, and what is left then fails the
    // type checks in apply().
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The type test matters because toUInt() also converts strings and bools: the text "1" would
// otherwise count as the number 1.
std::optional<uint> unsignedValue(const QVariant &value)
{
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok || (value.metaType() != QMetaType::fromType<uint>() && value.metaType() != QMetaType::fromType<int>()))
        return std::nullopt;
    return number;
}

// Returns a reference to the pointer itself, so that shared() and setShared() write to the same
// slot; it is null until one of them fills it.
DesktopAppearance *&sharedInstance()
{
    static DesktopAppearance *instance = nullptr;
    return instance;
}
} // namespace

DesktopAppearance::DesktopAppearance(QObject *parent) : QObject(parent)
{
    // Lets QtDBus unpack the nested map of ReadAll's answer into a SettingsTable in
    // onReadAllFinished().
    qDBusRegisterMetaType<SettingsTable>();
    // QtDBus finds a slot's parameter types by name; until the type is registered, connecting the
    // SettingChanged slot fails without a word.
    qRegisterMetaType<QDBusVariant>();
}

void DesktopAppearance::follow(const QDBusConnection &bus)
{
    // On a second call this drops the old subscription, and the arguments must match those of the
    // connect below to do so. On the first call m_bus is still the unconnected default.
    if (m_bus.isConnected())
        m_bus.disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    m_bus = bus;
    if (!m_bus.isConnected())
        return;
    // Subscribe before reading, so that no change falls between the answer and the subscription.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("ReadAll"));
    call << QStringList{appearanceNamespace, gnomeInterfaceNamespace};
    // Keys noted for an earlier read would otherwise be skipped in the answer to this one.
    m_changedSinceRead.clear();
    // As a child of this object the watcher goes away with it, even if no answer ever comes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopAppearance::onReadAllFinished);
}

void DesktopAppearance::onReadAllFinished(QDBusPendingCallWatcher *watcher)
{
    // Deletion is deferred because the watcher is still emitting finished() and is read on the
    // next line.
    watcher->deleteLater();
    const QDBusPendingReply<SettingsTable> reply = *watcher;
    if (reply.isError())
        return; // no portal, or one without these settings: the defaults stay
    // All entries are collected in a copy, so a table that alters several settings leads to a
    // single changed().
    Values values = m_values;
    const SettingsTable table = reply.value();
    for (auto space = table.constBegin(); space != table.constEnd(); ++space) {
        for (auto entry = space->constBegin(); entry != space->constEnd(); ++entry) {
            // If a signal set color-scheme to 1 while the read was under way and the answer still
            // says 0, the set holds "org.freedesktop.appearance/color-scheme" and the 1 stays.
            if (!m_changedSinceRead.contains(space.key() + QLatin1Char('/') + entry.key()))
                apply(values, space.key(), entry.key(), unwrapped(entry.value()));
        }
    }
    setValues(values);
}

void DesktopAppearance::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    Values values = m_values;
    if (!apply(values, nameSpace, key, unwrapped(value.variant())))
        return;
    // Noted even when the value equals the current one, since the pending answer may hold a
    // different one. Only keys that apply() knows get here, so the set stays small.
    m_changedSinceRead.insert(nameSpace + QLatin1Char('/') + key);
    setValues(values);
}

// Sets the field that (nameSpace, key) names; false when it names none of ours. A value of the wrong
// type or out of range counts as no preference.
bool DesktopAppearance::apply(Values &values, const QString &nameSpace, const QString &key,
                              const QVariant &value) const
{
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        const auto scheme = unsignedValue(value);
        // The range check comes before the cast, so only declared enumerators are stored: 1 gives
        // PreferDark, 3 gives NoPreference.
        values.colorScheme = scheme && *scheme <= 2 ? ColorScheme(*scheme) : ColorScheme::NoPreference;
        return true;
    }
    if (nameSpace == appearanceNamespace && key == contrastKey) {
        // An empty optional never equals 1u, so a value of the wrong type means normal contrast.
        values.increasedContrast = unsignedValue(value) == 1u;
        return true;
    }
    if (nameSpace == gnomeInterfaceNamespace && key == enableAnimationsKey) {
        // The type is tested first because toBool() also yields false for values it cannot
        // convert, which would switch motion off by mistake.
        values.reduceMotion = value.metaType() == QMetaType::fromType<bool>() && !value.toBool();
        return true;
    }
    return false;
}

void DesktopAppearance::setValues(const Values &values)
{
    if (values == m_values)
        return;
    // Stored before the signal goes out, so that slots reading the getters see the new values.
    m_values = values;
    Q_EMIT changed();
}

DrawingAppearance DesktopAppearance::drawingAppearance() const
{
    // isDark() holds for PreferDark alone, so having no preference is drawn light here too.
    if (m_values.increasedContrast)
        return isDark() ? DrawingAppearance::HighContrastDark : DrawingAppearance::HighContrastLight;
    return isDark() ? DrawingAppearance::Dark : DrawingAppearance::Light;
}

DesktopAppearance *DesktopAppearance::shared()
{
    DesktopAppearance *&instance = sharedInstance();
    if (!instance) {
        instance = new DesktopAppearance;
        // Tested only when the instance is made: one made before the application object stays on
        // its defaults until follow() is called on it.
        if (QCoreApplication::instance())
            instance->follow(QDBusConnection::sessionBus());
    }
    return instance;
}

void DesktopAppearance::setShared(DesktopAppearance *appearance)
{
    // Replaces the pointer only: the former instance is not deleted, and its connections stay with
    // it. After a null pointer, the next shared() makes a new instance.
    sharedInstance() = appearance;
}

} // namespace keyloom
