/*
 * Finds the name to show for this computer, preferring the pretty host name from the system bus
 * over the one from gethostname. The blocking bus call runs on a pool thread while the coroutine
 * awaits its future, so the caller's event loop keeps running. Blank answers become none at each
 * source, and choose then applies the order of preference.
 */
#include "KeyloomAgent/discovery/ComputerName.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>

#include <unistd.h>

#include <climits>
#include <memory>

namespace keyloom {

namespace {

// Trims for the test only: " Desk " is returned with its spaces, while a text of spaces becomes
// none.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Blocking: runs on a worker thread. A private connection, so nothing is left behind on the shared one.
std::optional<QString> readPrettyHostname(int timeoutMs)
{
    // Qt keeps connections by name for the whole process; the number stops two simultaneous
    // lookups from sharing one connection and closing it under each other.
    static QAtomicInteger<quint64> counter;
    const QString connectionName = QStringLiteral("keyloom-hostname-%1").arg(counter.fetchAndAddRelaxed(1));
    std::optional<QString> name;
    {
        // The inner scope ends this handle before disconnectFromBus, because Qt closes a
        // connection only when no handle refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
            const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                // Properties.Get wraps its result in a D-Bus variant, which has to be opened
                // before the value's type can be tested.
                const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
                if (value.typeId() == QMetaType::QString)
                    name = value.toString();
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return nonBlank(name);
}

} // namespace

QString ComputerName::choose(const std::optional<QString> &prettyHostname, const std::optional<QString> &hostName)
{
    if (const auto pretty = nonBlank(prettyHostname))
        return *pretty;
    if (const auto host = nonBlank(hostName))
        return *host;
    return QStringLiteral("Keyloom Mac");
}

std::optional<QString> ComputerName::hostName()
{
    // Zeroed and one byte larger than the size passed on, so the text is terminated even if the
    // name was cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    return nonBlank(QString::fromLocal8Bit(buffer));
}

QCoro::Task<std::optional<QString>> ComputerName::prettyHostname(std::chrono::milliseconds timeout)
{
    const int timeoutMs = int(timeout.count());
    QFuture<std::optional<QString>> future = QtConcurrent::run([timeoutMs] { return readPrettyHostname(timeoutMs); });
    auto watcher = std::make_unique<QFutureWatcher<std::optional<QString>>>();
    watcher->setFuture(future);
    // The D-Bus call has its own timeout, but connecting to the bus has none: bound the wait here too.
    if (!future.isFinished())
        co_await qCoro(watcher.get(), &QFutureWatcherBase::finished, timeout + std::chrono::milliseconds(500));
    // The wait ran out, after 2500 ms for a timeout of 2000. The worker cannot be interrupted; it
    // ends by itself and its result is dropped.
    if (!future.isFinished())
        co_return std::nullopt;
    co_return future.result();
}

QCoro::Task<QString> ComputerName::userVisibleName(std::chrono::milliseconds timeout)
{
    const std::optional<QString> pretty = co_await prettyHostname(timeout);
    co_return choose(pretty, hostName());
}

} // namespace keyloom
