/*
 * Converts the device list to JSON bytes and back; encoding lets errors through, while decoding
 * turns malformed input into an empty list.
 */
#include "KeyloomAgent/pairing/store/PairedDeviceBlob.h"

#include "protocol/JsonCoding.h"

#include <QJsonDocument>

namespace keyloom::PairedDeviceBlob {

QByteArray encode(const QList<PairedDevice> &devices)
{
    return QJsonDocument(PairedDevice::toJsonArray(devices)).toJson(QJsonDocument::Compact);
}

QList<PairedDevice> decode(const QByteArray &blob)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(blob, &parseError);
    // Text such as {} parses without an error, so the array check is needed too.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return {};
    try {
        return PairedDevice::fromJsonArray(document.array());
    } catch (const DecodingError &) {
        return {};
    }
}

} // namespace keyloom::PairedDeviceBlob
