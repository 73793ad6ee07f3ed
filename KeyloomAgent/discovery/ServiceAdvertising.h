#pragma once

#include <QString>
#include <QtGlobal>

namespace keyloom {

// Announces the listener on the local network (mDNS); a fake in tests, so they never multicast.
class ServiceAdvertising {
public:
    virtual ~ServiceAdvertising() = default;

    // Advertises the service under this name and port, replacing what was advertised before.
    // Returns at once; the registration completes in the background.
    virtual void publish(const QString &name, quint16 port) = 0;
    // Stops advertising; nothing advertised is not an error.
    virtual void withdraw() = 0;
};

} // namespace keyloom
