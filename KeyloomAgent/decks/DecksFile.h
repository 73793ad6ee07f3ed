#pragma once

#include "protocol/DeckTemplate.h"

#include <QByteArray>
#include <QList>

namespace keyloom {

// The root of the decks file: {"decks":[...],"version":1}, compact, keys sorted in every object.
struct DecksFile {
    qint64 version = 1;
    QList<DeckTemplate> decks;

    static constexpr qint64 currentVersion = 1;

    QByteArray encode() const;
    // Both keys are required; "version" must be a JSON integer, and every deck and tile must decode.
    // Throws DecodingError.
    static DecksFile decode(const QByteArray &bytes);

    bool operator==(const DecksFile &) const = default;
};

} // namespace keyloom
