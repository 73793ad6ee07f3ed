/*
 * Reads, creates, migrates and rewrites the decks file, and falls back to built-in decks fitted to
 * the installed applications. deck(), servedDecks() and replaceDeck() run prepareStorage() before
 * they read; saveDeck() and resetDeck() both go through replaceDeck(). The writes meet in
 * writeDecks(), which validates the decks before it touches the disk. The object holds nothing but
 * the location, so the file is the shared state and the operations must run one at a time.
 */
#include "KeyloomAgent/decks/DeckStoreOperations.h"

#include "KeyloomAgent/decks/DeckFileSystem.h"
#include "KeyloomAgent/decks/DeckStoreError.h"
#include "KeyloomAgent/decks/DeckValidation.h"
#include "KeyloomAgent/decks/DecksFile.h"

#include "KeyloomAgentCore/AtomicFile.h"

#include "protocol/DeckTemplates.h"
#include "protocol/JsonCoding.h"

#include <QFileInfo>

#include <algorithm>

#include <utility>

namespace keyloom {

namespace {

// Missing bytes and bytes that do not decode both become none, so callers handle an unreadable
// file like an absent one.
std::optional<QList<DeckTemplate>> decodeDecks(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    try {
        return DecksFile::decode(*bytes).decks;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

DeckStoreOperations::DeckStoreOperations(DeckStorageLocation location)
    : m_location(std::move(location))
{
}

// An empty privateRoot means an ordinary folder, which needs no check. The test does not follow
// links, so a dangling link counts as present and is then refused as no real folder.
bool DeckStoreOperations::folderTrusted() const
{
    // A private folder that is not there yet holds nothing; writing creates it.
    return m_location.privateRoot.isEmpty() || !DeckFileSystem::existsNoFollow(m_location.privateRoot)
           || DeckFileSystem::isPrivateFolder(m_location.privateRoot);
}

bool DeckStoreOperations::storageExists() const
{
    return folderTrusted() && DeckFileSystem::exists(m_location.storagePath);
}

std::optional<QList<DeckTemplate>> DeckStoreOperations::readStoredDecks() const
{
    if (!storageExists())
        return std::nullopt;
    return decodeDecks(DeckFileSystem::read(m_location.storagePath));
}

void DeckStoreOperations::writeDecks(qint64 version, const QList<DeckTemplate> &decks) const
{
    // All decks are validated before the first file operation, so a deck that breaks a rule throws
    // while folder and file are untouched.
    DecksFile file;
    file.version = version;
    file.decks.reserve(decks.size());
    for (const DeckTemplate &deck : decks)
        file.decks.append(DeckValidation::validate(deck));

    // The private root comes first: createFolder() also makes missing parents and would otherwise
    // create the root without the checks and mode of makePrivateFolder().
    if (!m_location.privateRoot.isEmpty())
        DeckFileSystem::makePrivateFolder(m_location.privateRoot);
    DeckFileSystem::createFolder(m_location.folder());

    QByteArray bytes;
    try {
        bytes = file.encode();
    } catch (const EncodingError &) {
        throw DeckStoreError::encodingFailed();
    }
    // Empty output counts as a failure, so it cannot replace the stored decks.
    if (bytes.isEmpty())
        throw DeckStoreError::encodingFailed();

    // A file the store cannot read may be the user's own edit with a typo: its bytes are kept before it is
    // replaced, and when they cannot be, it is not replaced.
    if (QFileInfo(m_location.storagePath).isFile() && !readStoredDecks())
        DeckFileSystem::keepUnreadableCopy(m_location.storagePath);

    // The last step: anything that threw above has left the old file in place.
    AtomicFile::write(m_location.storagePath, bytes);
}

void DeckStoreOperations::prepareStorage(const BundlePredicate &isInstalled) const
{
    // An existing file ends the work here even when it cannot be decoded; it is not replaced by
    // defaults.
    if (!folderTrusted() || DeckFileSystem::exists(m_location.storagePath))
        return;

    std::optional<DeckTemplate> legacy;
    if (DeckFileSystem::exists(m_location.legacyPath)) {
        if (const auto bytes = DeckFileSystem::read(m_location.legacyPath)) {
            try {
                legacy = DeckTemplates::decodeTemplate(*bytes);
            } catch (const DecodingError &) {
            }
        }
    }

    // An older file that cannot be read or decoded is treated like none, but stays on disk. A
    // failed write is dropped, since the readers can still fit the built-in decks in memory.
    if (!legacy) {
        try {
            writeDecks(DecksFile::currentVersion, defaultDecks(isInstalled));
        } catch (const std::exception &) {
        }
        return;
    }

    // The legacy deck becomes the Streaming deck as it was, not fitted to the installed applications.
    const DeckTemplate candidate(QString(DeckTemplates::streamingId), legacy->name, legacy->tiles);
    DeckTemplate streaming;
    // Stays false when the older deck breaks a rule. The built-in Streaming deck then takes its
    // place, and the older file is kept because its content was not carried over.
    bool migrated = false;
    try {
        streaming = DeckValidation::validate(candidate);
        migrated = true;
    } catch (const DeckStoreError &) {
        streaming = DeckValidation::normalize(DeckTemplates::streaming(), isInstalled);
    }
    const DeckTemplate gaming = DeckValidation::normalize(DeckTemplates::gaming(), isInstalled);

    try {
        writeDecks(DecksFile::currentVersion, {streaming, gaming});
    } catch (const std::exception &) {
        // The legacy file stays: the migration is tried again next time.
        return;
    }
    // Removed only after the new file is written, so a failure before this point does not lose the
    // deck.
    if (migrated)
        DeckFileSystem::remove(m_location.legacyPath);
}

QList<DeckTemplate> DeckStoreOperations::defaultDecks(const BundlePredicate &isInstalled)
{
    QList<DeckTemplate> decks;
    for (const DeckCategoryID category : DeckTemplates::orderedCategories)
        decks.append(DeckValidation::normalize(DeckTemplates::templateFor(category), isInstalled));
    return decks;
}

QList<DeckTemplate> DeckStoreOperations::completedDecks(const QList<DeckTemplate> &decks,
                                                        const BundlePredicate &isInstalled)
{
    // The categories drive the loop, so other ids are dropped and the first match wins. Two Gaming
    // decks and one with an unknown id give a fitted Streaming deck followed by the first Gaming
    // deck.
    QList<DeckTemplate> completed;
    for (const DeckCategoryID category : DeckTemplates::orderedCategories) {
        const QString raw = rawValue(category);
        const auto found = std::find_if(decks.cbegin(), decks.cend(),
                                        [&raw](const DeckTemplate &deck) { return deck.id == raw; });
        if (found != decks.cend())
            completed.append(*found);
        else
            completed.append(DeckValidation::normalize(DeckTemplates::templateFor(category), isInstalled));
    }
    return completed;
}

DeckTemplate DeckStoreOperations::deck(DeckCategoryID category, const BundlePredicate &isInstalled) const
{
    prepareStorage(isInstalled);
    const QString raw = rawValue(category);
    // An unreadable file, or one without this category, falls through to the built-in deck.
    if (const auto stored = readStoredDecks()) {
        for (const DeckTemplate &deck : *stored) {
            if (deck.id == raw)
                return deck;
        }
    }
    // Only this category's built-in deck is fitted: each key asks the workspace.
    return DeckValidation::normalize(DeckTemplates::templateFor(category), isInstalled);
}

QList<DeckTemplate> DeckStoreOperations::storedOrDefaultDecks(const BundlePredicate &isInstalled) const
{
    // Only a missing or undecodable file gives the defaults; a file that decodes to an empty list
    // is returned as empty.
    if (auto stored = readStoredDecks())
        return std::move(*stored);
    return defaultDecks(isInstalled);
}

void DeckStoreOperations::replaceDeck(DeckCategoryID category, const DeckTemplate &deck,
                                      const BundlePredicate &isInstalled) const
{
    // Has to come before the write below. Once that write had created the decks file,
    // prepareStorage() would return early and the older deck would not be migrated.
    prepareStorage(isInstalled);
    // Completing the list gives the category a place to be replaced even when the file lacks it.
    QList<DeckTemplate> decks = completedDecks(storedOrDefaultDecks(isInstalled), isInstalled);

    const QString raw = rawValue(category);
    const auto position = std::find_if(decks.begin(), decks.end(),
                                       [&raw](const DeckTemplate &candidate) { return candidate.id == raw; });
    if (position == decks.end())
        throw DeckStoreError::unknownCategory(raw);

    *position = DeckValidation::validate(DeckTemplate(raw, deck.name, deck.tiles));
    // Validates the whole list once more, so a rule broken by another stored deck also makes this
    // save throw.
    writeDecks(DecksFile::currentVersion, decks);
}

// The category alone decides the stored id; the id inside the edited deck is ignored.
void DeckStoreOperations::saveDeck(const DeckTemplate &edited, DeckCategoryID category,
                                   const BundlePredicate &isInstalled) const
{
    replaceDeck(category, edited, isInstalled);
}

DeckTemplate DeckStoreOperations::resetDeck(DeckCategoryID category, const BundlePredicate &isInstalled) const
{
    const DeckTemplate fresh =
        DeckValidation::validate(DeckValidation::normalize(DeckTemplates::templateFor(category), isInstalled));
    // Throws when the write fails, so the fresh deck is returned only once it is stored.
    replaceDeck(category, fresh, isInstalled);
    return fresh;
}

QList<DeckTemplate> DeckStoreOperations::servedDecks(const BundlePredicate &isInstalled) const
{
    prepareStorage(isInstalled);
    // Compares the number of decks, not their ids. With two categories, a file holding one deck
    // gives the defaults, while two decks of the same category pass and are completed.
    if (const auto stored = readStoredDecks();
        stored && stored->size() >= qsizetype(DeckTemplates::orderedCategories.size()))
        return completedDecks(*stored, isInstalled);

    const QList<DeckTemplate> defaults = defaultDecks(isInstalled);
    // Writes only when no usable file is there, so an unreadable or short one stays as it is. When
    // the private folder is refused, the write throws and the defaults are still returned.
    if (!storageExists()) {
        try {
            writeDecks(DecksFile::currentVersion, defaults);
        } catch (const std::exception &) {
        }
    }
    return defaults;
}

} // namespace keyloom
