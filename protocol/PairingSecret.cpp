#include "protocol/PairingSecret.h"

#include <QByteArray>

namespace keyloom {

bool PairingSecret::matches(const QString &a, const QString &b)
{
    return matches(QByteArrayView(a.toUtf8()), QByteArrayView(b.toUtf8()));
}

bool PairingSecret::matches(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // volatile keeps the compiler from turning the loop into an early exit.
    volatile unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

} // namespace keyloom
