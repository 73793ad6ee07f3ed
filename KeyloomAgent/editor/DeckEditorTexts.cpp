/*
 * Builds the texts the deck editor shows: titles, labels, captions, hints and failure messages.
 * Fixed wording is looked up through one translation helper, and wording with numbers or process
 * output then goes through a placeholder filler. Deck store and file system errors supply their
 * own descriptions. Two functions turn a caught exception into text by rethrowing it and choosing
 * by type. The code keeps no state, so calls may come in any order.
 */
#include "KeyloomAgent/editor/DeckEditorTexts.h"

#include "KeyloomAgent/decks/DeckStoreError.h"
#include "KeyloomAgent/decks/DeckValidation.h"

#include "KeyloomAgentCore/FileSystemError.h"

#include <QCoreApplication>
#include <QStringList>

namespace keyloom {

namespace {

// The key is the English source text itself, which Qt returns unchanged when no translation is
// found; rewording a key therefore detaches it from its existing translations.
QString localized(const char *key)
{
    return QCoreApplication::translate("DeckEditorView", key);
}

// Fills the placeholders ("%lld", "%d", "%@") of a looked-up text left to right in one pass, so a value
// that itself holds a placeholder is inserted verbatim.
QString fillPlaceholders(const QString &format, const QStringList &values)
{
    // Values are matched by position, not by type, so a translation has to keep its placeholders
    // in the order of the values.
    static const QLatin1StringView placeholders[] = {
        QLatin1StringView("%lld"), QLatin1StringView("%d"), QLatin1StringView("%@")};
    QString filled;
    qsizetype from = 0;
    for (const QString &value : values) {
        qsizetype best = -1;
        qsizetype length = 0;
        // Takes the placeholder that occurs earliest, whichever kind it is.
        for (const QLatin1StringView placeholder : placeholders) {
            const qsizetype at = format.indexOf(placeholder, from);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                length = placeholder.size();
            }
        }
        // Surplus values are dropped here; surplus placeholders stay in the text as written.
        if (best < 0)
            break;
        filled += QStringView(format).mid(from, best - from);
        filled += value;
        // Searching resumes in the format, never in the inserted value.
        from = best + length;
    }
    filled += QStringView(format).mid(from);
    return filled;
}

} // namespace

QString DeckEditorTexts::categoryTitle(DeckCategoryID category)
{
    switch (category) {
    case DeckCategoryID::streaming:
        return localized("Streaming");
    case DeckCategoryID::gaming:
        return localized("Gaming");
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

QString DeckEditorTexts::actionLabel(BuiltinAction action)
{
    switch (action) {
    case BuiltinAction::volumeDown:
        return localized("Vol \u2212");
    case BuiltinAction::volumeUp:
        return localized("Vol +");
    case BuiltinAction::volumeMute:
        return localized("Mute");
    }
    return {};
}

QString DeckEditorTexts::keysUsedCaption(qint64 keys, qint64 limit)
{
    // With 3 and 24, and no translation, this gives "· 3 / 24 keys used".
    return fillPlaceholders(localized("\u00B7 %lld / %lld keys used"),
                            {QString::number(keys), QString::number(limit)});
}

QString DeckEditorTexts::shortcutsErrorText(const ShortcutsCatalogError &error)
{
    switch (error.code()) {
    case ShortcutsCatalogError::Code::executableMissing:
        return localized("The shortcuts CLI is not available on this computer.");
    case ShortcutsCatalogError::Code::parseFailed:
        return localized("Could not parse the Shortcuts list.");
    case ShortcutsCatalogError::Code::listFailed: {
        const QString output = error.standardError().trimmed();
        // Output of nothing but whitespace counts as none, so the exit code is shown instead.
        if (output.isEmpty())
            return fillPlaceholders(localized("Could not list Shortcuts (exit %d)."),
                                    {QString::number(error.exitCode())});
        return fillPlaceholders(localized("Could not list Shortcuts: %@"), {output});
    }
    }
    return {};
}

QString DeckEditorTexts::deckFullText()
{
    return DeckStoreError::tooManyTiles(DeckValidation::maxTiles).errorDescription();
}

QString DeckEditorTexts::savedWithoutPhoneText()
{
    return localized("Saved on this computer \u2014 connect iPhone to update.");
}

QString DeckEditorTexts::shortcutIconsHintText()
{
    return localized("Shortcut icons need an icon in each Shortcut file: Shortcuts folder "
                     "(~/.local/share/KeyloomAgent/Shortcuts) \u2192 the file\u2019s \"icon\".");
}

QString DeckEditorTexts::voiceAppsMissingText(bool cursorMissing, bool wisprMissing)
{
    // Neither flag set yields an empty string; both set yields two sentences separated by a space.
    QStringList parts;
    if (cursorMissing)
        parts.append(localized("Cursor isn\u2019t installed."));
    if (wisprMissing)
        parts.append(localized("Wispr Flow isn\u2019t installed."));
    return parts.join(u' ');
}

// The pointer must not be null, as std::rethrow_exception requires. The first matching handler
// wins, so the specific types stand before std::exception.
QString DeckEditorTexts::writeFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DeckStoreError &storeError) {
        return storeError.errorDescription();
    } catch (const FileSystemError &fileError) {
        return fileError.errorDescription();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    // Anything thrown that no typed handler matches ends up with the encoding failure text.
    return DeckStoreError::encodingFailed().errorDescription();
}

QString DeckEditorTexts::shortcutsFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ShortcutsCatalogError &catalogError) {
        return shortcutsErrorText(catalogError);
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    // The empty output selects the exit code wording, here with -1.
    return shortcutsErrorText(ShortcutsCatalogError::listFailed(-1, QString()));
}

} // namespace keyloom
