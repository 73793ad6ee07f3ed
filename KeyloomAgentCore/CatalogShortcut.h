#pragma once

#include <QHashFunctions>
#include <QString>

namespace keyloom {

// One Shortcut as the tool lists it. Its identity is `identifier`.
struct CatalogShortcut {
    QString name;       // trimmed
    QString identifier; // trimmed, UUID form, in the case the tool printed

    bool operator==(const CatalogShortcut &) const = default;
};

inline size_t qHash(const CatalogShortcut &shortcut, size_t seed = 0)
{
    return qHashMulti(seed, shortcut.name, shortcut.identifier);
}

} // namespace keyloom
