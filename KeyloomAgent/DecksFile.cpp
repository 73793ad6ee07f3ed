/*
 * Writes a deck list and its version number as one compact JSON object and reads them back. Both
 * directions share the two key constants, so a key renamed here changes what is written and what
 * is looked up.
 */
#include "KeyloomAgent/DecksFile.h"

#include "protocol/JsonCoding.h"

#include <QJsonArray>
#include <QJsonObject>

namespace keyloom {

namespace {

constexpr QLatin1StringView kVersion("version");
constexpr QLatin1StringView kDecks("decks");

} // namespace

QByteArray DecksFile::encode() const
{
    QJsonArray array;
    for (const DeckTemplate &deck : decks)
        array.append(deck.toJson());

    QJsonObject root;
    root.insert(kDecks, array);
    root.insert(kVersion, QJsonValue(version));
    return Json::compact(root);
}

DecksFile DecksFile::decode(const QByteArray &bytes)
{
    const QJsonObject root = Json::parseObject(bytes);

    DecksFile file;
    file.version = Json::requireInt64(root, kVersion);
    const QJsonArray array = Json::requireArray(root, kDecks);
    file.decks.reserve(array.size());
    // Appending in array order keeps the decks in the order encode() wrote them.
    for (const QJsonValue &element : array)
        file.decks.append(DeckTemplate::fromJson(element));
    return file;
}

} // namespace keyloom
