#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace keyloom {

// The content of the pairing QR code: keyloom://pair?v=<version>&name=<macName>&code=<code>.
struct PairingQRPayload {
    qint64 version = 1;
    QString macName;
    QString code;

    PairingQRPayload(QString macName, QString code, qint64 version = 1);

    bool operator==(const PairingQRPayload &) const = default;

    // The QR text; none when a part holds text that has no UTF-8 form (an unpaired surrogate).
    std::optional<QString> url() const;
    // Reads a scanned QR text back; none for anything that is not such a text.
    static std::optional<PairingQRPayload> fromString(const QString &text);

    QJsonObject toJson() const;
    // Throws DecodingError.
    static PairingQRPayload fromJson(const QJsonValue &json);
};

} // namespace keyloom
