#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace keyloom {

// Whether a bundle identifier may name a desktop entry: not empty, only [A-Za-z0-9._-], no "..".
// Identifiers come from the phone; anything else is refused before any lookup.
bool isValidDesktopAppId(QStringView bundleId);

// The desktop-file IDs to look for, in order: the identifier itself, then the IDs under which the
// same application is installed on Linux (Flatpak, distribution packages), so that the default
// decks' identifiers find them. Only the very same application is ever listed.
QStringList desktopAppIdCandidates(const QString &bundleId);

} // namespace keyloom
