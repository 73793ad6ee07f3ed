#pragma once

#include <QByteArrayView>
#include <QString>

namespace keyloom {

namespace PairingSecret {

// Compares the UTF-8 bytes of a presented secret with the expected one: lengths first, then every byte,
// without stopping at the first difference.
bool matches(const QString &a, const QString &b);
// The same for bytes.
bool matches(QByteArrayView a, QByteArrayView b);

} // namespace PairingSecret
} // namespace keyloom
