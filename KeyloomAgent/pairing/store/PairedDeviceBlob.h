#pragma once

#include "protocol/PairedDevice.h"

#include <QByteArray>
#include <QList>

namespace keyloom {

// The stored form of the paired-device list: a compact JSON array, dates as seconds since 2001.
namespace PairedDeviceBlob {
QByteArray encode(const QList<PairedDevice> &devices);
// Anything that is not such an array reads as the empty list.
QList<PairedDevice> decode(const QByteArray &blob);
} // namespace PairedDeviceBlob

} // namespace keyloom
