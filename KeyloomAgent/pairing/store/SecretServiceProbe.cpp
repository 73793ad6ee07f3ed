#include "KeyloomAgent/pairing/store/SecretServiceProbe.h"

#include "KeyloomAgent/pairing/store/GCancellableDeadline.h"

#include <gio/gio.h>

namespace keyloom::SecretServiceProbe {

namespace {

constexpr const char *secretsName = "org.freedesktop.secrets";

GVariant *callBus(GDBusConnection *bus, const char *method, GVariant *parameters, const char *replyType,
                  int timeoutMs, GCancellable *cancellable)
{
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                       timeoutMs, cancellable, nullptr);
}

bool hasOwner(GDBusConnection *bus, int timeoutMs, GCancellable *cancellable)
{
    GVariant *reply = callBus(bus, "NameHasOwner", g_variant_new("(s)", secretsName), "(b)", timeoutMs, cancellable);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Asks the bus to start the service; only a service that does start counts, so that one that is
// listed but cannot run does not leave the agent unable to save a pairing.
bool startsOnDemand(GDBusConnection *bus, int timeoutMs, GCancellable *cancellable)
{
    GVariant *reply =
        callBus(bus, "StartServiceByName", g_variant_new("(su)", secretsName, 0u), "(u)", timeoutMs, cancellable);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

} // namespace

bool isAvailable(std::chrono::milliseconds timeout)
{
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address)
        return false;
    // A connection of our own, so the answer follows the session bus address in force right now.
    GCancellableDeadline deadline(timeout);
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(), nullptr);
    g_free(address);
    if (!bus)
        return false;
    const int timeoutMs = int(timeout.count());
    const bool available =
        hasOwner(bus, timeoutMs, deadline.cancellable()) || startsOnDemand(bus, timeoutMs, deadline.cancellable());
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return available;
}

} // namespace keyloom::SecretServiceProbe
