/*
 * Fills a fixed-size buffer from the given random source and returns it as text, or returns
 * nothing when the source reports failure.
 */
#include "protocol/PairingCodeGenerator.h"

#include "protocol/KeyloomService.h"

#include <QByteArray>

namespace keyloom {

std::optional<QString> PairingCodeGenerator::generate(const SecureRandom::Source &source)
{
    QByteArray bytes(KeyloomService::pairingCodeByteCount, '\0');
    if (!source(std::as_writable_bytes(std::span(bytes.data(), std::size_t(bytes.size())))))
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace keyloom
