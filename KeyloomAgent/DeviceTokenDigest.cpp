/*
 * Turns device tokens into a stored form, a prefix plus 64 lower-case hex digits of their SHA-256,
 * and compares a presented token with a stored one. isDigest() decides by shape alone which form a
 * string has, and both other functions rely on it.
 */
#include "KeyloomAgent/DeviceTokenDigest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace keyloom::DeviceTokenDigest {

namespace {

constexpr qsizetype hexLength = 64;

QByteArray hashOf(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Lengths first (they are not secret: every token has the same length), then every byte.
bool equalInConstantTime(const QByteArray &left, const QByteArray &right)
{
    if (left.size() != right.size())
        return false;
    // Gathers the differing bits of every pair; leaving at the first mismatch would make the time
    // tell where it is.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

} // namespace

bool isDigest(const QString &storedToken)
{
    if (storedToken.size() != prefix.size() + hexLength || !storedToken.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < storedToken.size(); ++i) {
        const QChar c = storedToken[i];
        // Upper-case digits do not count, since toHex() writes lower case.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString digestForm(const QString &token)
{
    // Converting twice therefore changes nothing.
    if (isDigest(token))
        return token;
    return prefix + QString::fromLatin1(hashOf(token));
}

bool matches(const QString &presentedToken, const QString &storedToken)
{
    if (isDigest(storedToken))
        return equalInConstantTime(hashOf(presentedToken), storedToken.sliced(prefix.size()).toLatin1());
    return equalInConstantTime(presentedToken.toUtf8(), storedToken.toUtf8());
}

} // namespace keyloom::DeviceTokenDigest
