#pragma once

#include <QString>

#include <exception>
#include <string>

namespace keyloom {

// The deck store's own failures; their texts are shown to the user by the deck editor.
class DeckStoreError : public std::exception {
public:
    enum class Kind {
        tooManyTiles,
        duplicateBundleId,
        duplicateAction,
        duplicateShortcut,
        unknownCategory,
        encodingFailed,
        decodingFailed,
    };

    static DeckStoreError tooManyTiles(qint64 max);
    static DeckStoreError duplicateBundleId(const QString &bundleId);
    static DeckStoreError duplicateAction(const QString &actionId);
    static DeckStoreError duplicateShortcut(const QString &shortcutIdentifier);
    static DeckStoreError unknownCategory(const QString &rawCategory);
    static DeckStoreError encodingFailed();
    static DeckStoreError decodingFailed();

    Kind kind() const { return m_kind; }
    // The limit of tooManyTiles; 0 for every other case.
    qint64 max() const { return m_max; }
    // The identifier, action id or category of the cases that carry one; empty otherwise.
    const QString &value() const { return m_value; }

    // Localized with the current locale; the English text is the key and the fallback.
    QString errorDescription() const;
    // errorDescription() as UTF-8, as it was when the error was made.
    const char *what() const noexcept override { return m_what.c_str(); }

    // Same case and equal payload.
    bool operator==(const DeckStoreError &other) const
    {
        return m_kind == other.m_kind && m_max == other.m_max && m_value == other.m_value;
    }

private:
    DeckStoreError(Kind kind, qint64 max, QString value);

    Kind m_kind;
    qint64 m_max = 0;
    QString m_value;
    std::string m_what;
};

} // namespace keyloom
