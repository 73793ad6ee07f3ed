#pragma once

#include "KeyloomAgent/decks/DeckStorageLocation.h"

#include "protocol/DeckTemplate.h"
#include "protocol/DeckTemplateFilter.h"

#include <QList>

#include <optional>

namespace keyloom {

// The bodies of the deck store's operations. Each reads the decks file afresh and writes whole files;
// they block on the disk and on the installed test, so the store runs them one at a time on its worker
// thread. Holds only the location.
class DeckStoreOperations {
public:
    using BundlePredicate = DeckTemplateFilter::BundlePredicate;

    explicit DeckStoreOperations(DeckStorageLocation location);

    const DeckStorageLocation &location() const { return m_location; }

    // Creates the decks file when there is none, migrating "deck.json" once. Reports nothing.
    void prepareStorage(const BundlePredicate &isInstalled) const;
    // Validates every deck and writes them. Throws DeckStoreError or FileSystemError.
    void writeDecks(qint64 version, const QList<DeckTemplate> &decks) const;
    // Never fails.
    DeckTemplate deck(DeckCategoryID category, const BundlePredicate &isInstalled) const;
    // Throws DeckStoreError or FileSystemError.
    void saveDeck(const DeckTemplate &edited, DeckCategoryID category, const BundlePredicate &isInstalled) const;
    // Throws DeckStoreError or FileSystemError.
    DeckTemplate resetDeck(DeckCategoryID category, const BundlePredicate &isInstalled) const;
    // None when there is no file or it cannot be read or decoded.
    std::optional<QList<DeckTemplate>> readStoredDecks() const;
    QList<DeckTemplate> servedDecks(const BundlePredicate &isInstalled) const;

    static QList<DeckTemplate> defaultDecks(const BundlePredicate &isInstalled);
    static QList<DeckTemplate> completedDecks(const QList<DeckTemplate> &decks, const BundlePredicate &isInstalled);

private:
    bool folderTrusted() const;
    bool storageExists() const;
    QList<DeckTemplate> storedOrDefaultDecks(const BundlePredicate &isInstalled) const;
    void replaceDeck(DeckCategoryID category, const DeckTemplate &deck, const BundlePredicate &isInstalled) const;

    DeckStorageLocation m_location;
};

} // namespace keyloom
