#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace keyloom {

// The computer's user-visible name, as the service is advertised under it.
namespace ComputerName {

inline constexpr std::chrono::milliseconds defaultLookupTimeout{2000};

// The first non-blank of the pretty host name and the host name, else "Keyloom Mac".
QString choose(const std::optional<QString> &prettyHostname, const std::optional<QString> &hostName);

// gethostname(); none when it fails or is empty.
std::optional<QString> hostName();

// PrettyHostname of org.freedesktop.hostname1 on the system bus, read on a worker thread; none when
// the bus or the service does not answer within the timeout, or the name is blank.
QCoro::Task<std::optional<QString>> prettyHostname(std::chrono::milliseconds timeout = defaultLookupTimeout);

// choose() over both; never waits longer than the timeout.
QCoro::Task<QString> userVisibleName(std::chrono::milliseconds timeout = defaultLookupTimeout);

} // namespace ComputerName
} // namespace keyloom
