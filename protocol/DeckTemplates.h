#pragma once

#include "protocol/DeckTemplate.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace keyloom {

// The built-in default decks, one per category.
namespace DeckTemplates {

inline constexpr QLatin1StringView streamingId{"streaming"};
inline constexpr QLatin1StringView gamingId{"gaming"};

inline constexpr std::array<DeckCategoryID, 2> orderedCategories{DeckCategoryID::streaming, DeckCategoryID::gaming};

// Built once; each call hands out a copy.
DeckTemplate streaming();
DeckTemplate gaming();
DeckTemplate templateFor(DeckCategoryID category);

// One deck object. Throws DecodingError.
DeckTemplate decodeTemplate(const QByteArray &json);

// The Streaming default deck, pretty printed with sorted keys.
QByteArray streamingJSON();

} // namespace DeckTemplates
} // namespace keyloom
