#pragma once

#include "KeyloomUI/DeckBrandPalette.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QSet>

class QDBusPendingCallWatcher;

namespace keyloom {

// The desktop's colour scheme, contrast and animation settings, read from the XDG desktop portal's
// Settings interface and followed as they change. Until the portal answers, and when there is no portal
// or no session bus, it holds the defaults: no colour-scheme preference (drawn light), normal contrast,
// animations on.
class DesktopAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(ColorScheme colorScheme READ colorScheme NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)

public:
    // The portal's values of org.freedesktop.appearance color-scheme.
    enum class ColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
    Q_ENUM(ColorScheme)

    struct Values {
        ColorScheme colorScheme = ColorScheme::NoPreference;
        bool increasedContrast = false;
        bool reduceMotion = false;
        bool operator==(const Values &) const = default;
    };

    explicit DesktopAppearance(QObject *parent = nullptr);

    // Asks the portal on `bus` for its settings and follows its SettingChanged signal. Returns at once:
    // the answer arrives later, through `changed`.
    void follow(const QDBusConnection &bus);

    ColorScheme colorScheme() const { return m_values.colorScheme; }
    bool isDark() const { return m_values.colorScheme == ColorScheme::PreferDark; }
    bool increasedContrast() const { return m_values.increasedContrast; }
    bool reduceMotion() const { return m_values.reduceMotion; }
    Values values() const { return m_values; }
    void setValues(const Values &values);
    DrawingAppearance drawingAppearance() const;

    // The one instance the palette and the QML singleton read: made on first use (main thread), following
    // the session bus. Tests may put their own in place first; it is never deleted.
    static DesktopAppearance *shared();
    static void setShared(DesktopAppearance *appearance);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void onReadAllFinished(QDBusPendingCallWatcher *watcher);
    bool apply(Values &values, const QString &nameSpace, const QString &key, const QVariant &value) const;

    Values m_values;
    QDBusConnection m_bus{QString()};
    // Keys a signal has set since the last read was sent: the read's older answer must not undo them.
    QSet<QString> m_changedSinceRead;
};

} // namespace keyloom
