#pragma once

#include "KeyloomAgentCore/ShortcutsCatalogError.h"

#include "protocol/BuiltinAction.h"
#include "protocol/DeckTemplate.h"

#include <QString>

#include <exception>

namespace keyloom {

// The deck editor's own texts. Each is looked up in the string table with the current locale, the
// English text being the key and the fallback.
namespace DeckEditorTexts {

// "Streaming" or "Gaming".
QString categoryTitle(DeckCategoryID category);
// "Vol −" (U+2212), "Vol +", "Mute".
QString actionLabel(BuiltinAction action);
// "· %lld / %lld keys used": the number of keys, then the limit.
QString keysUsedCaption(qint64 keys, qint64 limit);
QString shortcutsErrorText(const ShortcutsCatalogError &error);

// "A deck can have at most 24 tiles.": the error line of an addition or drop refused for a full deck.
QString deckFullText();
// The information line after a save that reached no phone.
QString savedWithoutPhoneText();
// The information line when the Shortcuts are listed but not one of their icons could be had.
QString shortcutIconsHintText();
// The note under the suggested Shortcut's instructions, by the applications it needs.
QString voiceAppsMissingText(bool cursorMissing, bool wisprMissing);

// The error line of a failed save or reset: the store's text for its own errors and file errors.
QString writeFailureText(std::exception_ptr error);
// The Shortcuts tab's failure text: shortcutsErrorText for the catalog's errors.
QString shortcutsFailureText(std::exception_ptr error);

} // namespace DeckEditorTexts
} // namespace keyloom
