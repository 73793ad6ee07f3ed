/*
 * Keeps the device list as one JSON secret, found by two fixed attributes. Each operation builds
 * the attribute table, starts a deadline and makes one blocking libsecret call that the deadline
 * can cancel. Loading drops the error and gives an empty list, while saving and deleting turn it
 * into an exception with its code.
 */
#include "KeyloomAgent/pairing/store/SecretServicePairedDeviceStore.h"

#include "KeyloomAgent/pairing/store/GCancellableDeadline.h"
#include "KeyloomAgent/pairing/store/PairedDeviceBlob.h"


#include <libsecret/secret.h>

#include <memory>

namespace keyloom {

const char *SecretServicePairedDeviceStoreError::what() const noexcept
{
    return m_kind == Kind::saveFailed ? "saving the paired devices to the Secret Service failed"
                                      : "deleting the paired devices from the Secret Service failed";
}

namespace {

constexpr const char *itemLabel = "Keyloom Agent paired devices";

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

// Matched by these two attributes alone (no schema name), so the item is the same one whoever wrote it.
Attributes itemAttributes()
{
    // The table gets no destroy functions for keys and values, because they are string constants
    // that it must not free.
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
    g_hash_table_insert(attributes.get(), const_cast<char *>("service"),
                        const_cast<char *>(SecretServicePairedDeviceStore::service));
    g_hash_table_insert(attributes.get(), const_cast<char *>("account"),
                        const_cast<char *>(SecretServicePairedDeviceStore::account));
    return attributes;
}

// Takes ownership of the error: the code is copied out before the error is freed, and a null error
// gives -1.
qint32 takeCode(GError *error)
{
    const qint32 code = error ? error->code : -1;
    g_clear_error(&error);
    return code;
}

} // namespace

SecretServicePairedDeviceStore::SecretServicePairedDeviceStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QList<PairedDevice> SecretServicePairedDeviceStore::load()
{
    const Attributes attributes = itemAttributes();
    // The time-out starts counting here, and the deadline lives until the function returns, so its
    // cancellable stays valid throughout the call.
    GCancellableDeadline deadline(m_timeout);
    GError *error = nullptr;
    gchar *secret = secret_password_lookupv_sync(nullptr, attributes.get(), deadline.cancellable(), &error);
    g_clear_error(&error);
    if (!secret)
        return {};
    // QByteArray copies the text up to its terminating zero, so the secret can be freed before
    // decoding.
    const QByteArray blob(secret);
    secret_password_free(secret);

    return PairedDeviceBlob::decode(blob);
}

void SecretServicePairedDeviceStore::save(const QList<PairedDevice> &devices)
{
    // Encoding runs before the deadline starts, so it uses up none of the time-out.
    const QByteArray blob = PairedDeviceBlob::encode(devices);
    const Attributes attributes = itemAttributes();
    GCancellableDeadline deadline(m_timeout);
    GError *error = nullptr;
    // Creates the item, or replaces the secret of the one with the same attributes.
    if (!secret_password_storev_sync(nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, itemLabel,
                                     blob.constData(), deadline.cancellable(), &error))
        throw SecretServicePairedDeviceStoreError::saveFailed(takeCode(error));
}

void SecretServicePairedDeviceStore::deleteAll()
{
    const Attributes attributes = itemAttributes();
    GCancellableDeadline deadline(m_timeout);
    GError *error = nullptr;
    // FALSE without an error means there was nothing to delete.
    if (!secret_password_clearv_sync(nullptr, attributes.get(), deadline.cancellable(), &error) && error)
        throw SecretServicePairedDeviceStoreError::deleteFailed(takeCode(error));
}

} // namespace keyloom
