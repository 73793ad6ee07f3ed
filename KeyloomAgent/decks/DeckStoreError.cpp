/*
 * Builds the deck store's exceptions and their texts. Each factory sets a kind and its payload,
 * and the constructor renders the text once for what(). errorDescription() looks the text up anew
 * on each call, so after a change of language it can differ from what().
 */
#include "KeyloomAgent/decks/DeckStoreError.h"

#include <QCoreApplication>

#include <utility>

namespace keyloom {

namespace {

QString localized(const char *key)
{
    return QCoreApplication::translate("DeckStoreError", key);
}

// Fills the one placeholder ("%lld" or "%@") of a looked-up text in a single pass, so a value that
// itself contains a placeholder is inserted verbatim.
QString fillPlaceholder(const QString &format, const QString &value)
{
    // Returns at the first hit without scanning the result: "%@ is already on the deck." with the
    // value "a%@b" gives "a%@b is already on the deck."
    for (const QLatin1StringView placeholder : {QLatin1StringView("%lld"), QLatin1StringView("%@")}) {
        const qsizetype at = format.indexOf(placeholder);
        if (at >= 0)
            return format.left(at) + value + format.mid(at + placeholder.size());
    }
    // A translation that lost its placeholder is shown as it is, without the value.
    return format;
}

} // namespace

DeckStoreError::DeckStoreError(Kind kind, qint64 max, QString value)
    : m_kind(kind)
    , m_max(max)
    , m_value(std::move(value))
{
    // Must follow the members above, which errorDescription() reads. what() is noexcept and only
    // hands out this stored text.
    m_what = errorDescription().toStdString();
}

DeckStoreError DeckStoreError::tooManyTiles(qint64 max)
{
    return DeckStoreError(Kind::tooManyTiles, max, QString());
}

DeckStoreError DeckStoreError::duplicateBundleId(const QString &bundleId)
{
    return DeckStoreError(Kind::duplicateBundleId, 0, bundleId);
}

DeckStoreError DeckStoreError::duplicateAction(const QString &actionId)
{
    return DeckStoreError(Kind::duplicateAction, 0, actionId);
}

DeckStoreError DeckStoreError::duplicateShortcut(const QString &shortcutIdentifier)
{
    return DeckStoreError(Kind::duplicateShortcut, 0, shortcutIdentifier);
}

DeckStoreError DeckStoreError::unknownCategory(const QString &rawCategory)
{
    return DeckStoreError(Kind::unknownCategory, 0, rawCategory);
}

DeckStoreError DeckStoreError::encodingFailed()
{
    return DeckStoreError(Kind::encodingFailed, 0, QString());
}

DeckStoreError DeckStoreError::decodingFailed()
{
    return DeckStoreError(Kind::decodingFailed, 0, QString());
}

QString DeckStoreError::errorDescription() const
{
    switch (m_kind) {
    case Kind::tooManyTiles:
        return fillPlaceholder(localized("A deck can have at most %lld tiles."), QString::number(m_max));
    case Kind::duplicateBundleId:
    case Kind::duplicateAction:
        return fillPlaceholder(localized("%@ is already on the deck."), m_value);
    case Kind::duplicateShortcut:
        // The identifier means nothing to the user.
        return localized("That Shortcut is already on the deck.");
    case Kind::unknownCategory:
        return fillPlaceholder(localized("Unknown deck category: %@."), m_value);
    case Kind::encodingFailed:
        return localized("Could not save the deck.");
    case Kind::decodingFailed:
        return localized("Could not read the saved deck.");
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers that
    // check switches can report a kind that has no text.
    return {};
}

} // namespace keyloom
