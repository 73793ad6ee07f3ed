#pragma once

#include <QString>

namespace keyloom {

// Where the decks file and the older single-deck file live.
struct DeckStorageLocation {
    QString storagePath; // "decks.json"
    QString legacyPath;  // "deck.json" in the same folder
    // Set when the folder lies in our private temporary folder: that folder must be ours, 0700 and
    // no link before anything in it is read or written.
    QString privateRoot;

    QString folder() const;

    // The given file, with "deck.json" beside it.
    static DeckStorageLocation forFile(const QString &storagePath);
    // "KeyloomAgent" in the user's data folder, or in a private temporary folder when there is none.
    // Touches no file.
    static DeckStorageLocation standard();
    // "KeyloomAgent" inside the private folder `root`.
    static DeckStorageLocation inPrivateFolder(const QString &root);
};

} // namespace keyloom
