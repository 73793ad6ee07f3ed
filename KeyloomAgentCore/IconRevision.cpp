/*
 * Hashes the PNG bytes and shortens the digest, so equal bytes give equal revisions.
 */
#include "KeyloomAgentCore/IconRevision.h"

#include <QCryptographicHash>

namespace keyloom {

QString iconRevision(const QByteArray &pngData)
{
    return QString::fromLatin1(QCryptographicHash::hash(pngData, QCryptographicHash::Sha256).left(8).toHex());
}

} // namespace keyloom
