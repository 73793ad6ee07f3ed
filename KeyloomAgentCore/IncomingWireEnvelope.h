#pragma once

#include "protocol/JsonCoding.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace keyloom {

// The first look at a raw frame: its type and id, both required; the payload is not read.
struct IncomingWireEnvelope {
    QString type;
    QUuid id;

    // Throws DecodingError.
    static IncomingWireEnvelope read(const QByteArray &frame)
    {
        const QJsonObject object = Json::parseObject(frame);
        return {Json::requireString(object, QLatin1StringView("type")), Json::requireUuid(object, QLatin1StringView("id"))};
    }
};

} // namespace keyloom
