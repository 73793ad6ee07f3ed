#pragma once

#include <QByteArray>
#include <QString>

namespace keyloom {

// The revision of an icon's PNG bytes: the first 8 bytes of their SHA-256 as 16 lower-case hex digits.
// Both icon providers use it, so a revision in a deck snapshot matches the icon sent later.
QString iconRevision(const QByteArray &pngData);

} // namespace keyloom
