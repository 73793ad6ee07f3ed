/*
 * Turns the root of the decks file into JSON bytes and back. decode hands on the version it read
 * without comparing it with currentVersion, so a caller that cares about the version has to check
 * it.
 */
#include "KeyloomAgent/decks/DecksFile.h"

#include "protocol/JsonCoding.h"

#include <QJsonObject>

namespace keyloom {

namespace {

constexpr QLatin1StringView kVersion("version");
constexpr QLatin1StringView kDecks("decks");

} // namespace

QByteArray DecksFile::encode() const
{
    QJsonObject root;
    root.insert(kDecks, Json::recordArray(decks));
    root.insert(kVersion, QJsonValue(version));
    return Json::compact(root);
}

DecksFile DecksFile::decode(const QByteArray &bytes)
{
    const QJsonObject root = Json::parseObject(bytes);

    DecksFile file;
    file.version = Json::requireInt64(root, kVersion);
    file.decks = Json::requireRecords<DeckTemplate>(root, kDecks);
    return file;
}

} // namespace keyloom
