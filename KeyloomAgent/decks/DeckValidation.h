#pragma once

#include "protocol/DeckTemplate.h"
#include "protocol/DeckTemplateFilter.h"

namespace keyloom {

// The one gate of every deck that is written, and the fitting of built-in decks to this computer.
// Pure: no file, no state.
namespace DeckValidation {

inline constexpr qint64 maxTiles = 24;

// At most 24 tiles; no application, action or Shortcut twice (list order, exact strings, each kind on
// its own); every action and Shortcut tile complete; slots renumbered 1 to n in list order.
// Throws DeckStoreError.
DeckTemplate validate(const DeckTemplate &deck);

// App tiles pointed at their first installed identifier or left out, then renumbered. Never fails.
DeckTemplate normalize(const DeckTemplate &deck, const DeckTemplateFilter::BundlePredicate &isInstalled);

} // namespace DeckValidation
} // namespace keyloom
