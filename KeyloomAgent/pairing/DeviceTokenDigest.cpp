/*
 * Recognises, makes and checks tokens stored either plain or hashed. digestForm() and matches()
 * both rely on isDigest() to tell the forms apart, so converting a value twice gives the same
 * result as once.
 */
#include "KeyloomAgent/pairing/DeviceTokenDigest.h"

#include "protocol/PairingSecret.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace keyloom::DeviceTokenDigest {

namespace {

// SHA-256 gives 32 bytes, two hex digits each; with the 7-character prefix a digest form has 71
// characters.
constexpr qsizetype hexLength = 64;

QByteArray hashOf(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace

bool isDigest(const QString &storedToken)
{
    if (storedToken.size() != prefix.size() + hexLength || !storedToken.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < storedToken.size(); ++i) {
        const QChar c = storedToken[i];
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString digestForm(const QString &token)
{
    if (isDigest(token))
        return token;
    return prefix + QString::fromLatin1(hashOf(token));
}

bool matches(const QString &presentedToken, const QString &storedToken)
{
    if (isDigest(storedToken)) {
        // isDigest() has already checked length and characters, so the slice is in range and the
        // Latin-1 conversion loses nothing.
        const QByteArray storedHash = storedToken.sliced(prefix.size()).toLatin1();
        return PairingSecret::matches(QByteArrayView(hashOf(presentedToken)), QByteArrayView(storedHash));
    }
    return PairingSecret::matches(presentedToken, storedToken);
}

} // namespace keyloom::DeviceTokenDigest
