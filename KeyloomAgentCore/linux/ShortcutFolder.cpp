/*
 * Loads the user's Shortcuts from JSON files and looks them up by identifier. read() passes each
 * file to parse(), which throws DecodingError on bad content; read() catches it and records a
 * problem line, so one broken file does not hide the others. find() then searches a list already
 * read and touches no files.
 */
#include "KeyloomAgentCore/linux/ShortcutFolder.h"

#include "KeyloomAgentCore/LineBreaks.h"

#include "protocol/JsonCoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace keyloom::ShortcutFolder {

namespace {

// Larger files are not Shortcuts; do not read them whole.
constexpr qint64 fileSizeLimit = 1024 * 1024;

bool hasLineBreak(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isLineBreak);
}

} // namespace

QString path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/KeyloomAgent/Shortcuts");
}

ShortcutDefinition parse(const QByteArray &json, const QString &filePath)
{
    const QJsonObject object = Json::parseObject(json);
    ShortcutDefinition shortcut;
    shortcut.filePath = filePath;

    shortcut.name = Json::requireString(object, QLatin1StringView("name")).trimmed();
    // Trimming comes first, so a trailing line break is dropped while one inside the name is
    // refused.
    if (shortcut.name.isEmpty() || hasLineBreak(shortcut.name))
        throw DecodingError("\"name\": empty or more than one line");

    // Stored in canonical form, because find() compares identifiers as plain strings.
    shortcut.identifier = UuidText::format(Json::requireUuid(object, QLatin1StringView("identifier")));

    shortcut.command = Json::requireStringList(object, QLatin1StringView("command"));
    // Just the program must be non-empty; later arguments may be empty strings.
    if (shortcut.command.isEmpty() || shortcut.command.front().isEmpty())
        throw DecodingError("\"command\": no program");

    shortcut.icon = Json::optionalString(object, QLatin1StringView("icon"));
    if (shortcut.icon && shortcut.icon->isEmpty())
        shortcut.icon.reset();
    return shortcut;
}

Listing read(const QString &folder)
{
    Listing listing;
    // A missing folder yields no entries, so the listing is empty rather than an error.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString filePath = info.filePath();
        QFile file(filePath);
        if (info.size() > fileSizeLimit) {
            listing.problems.append(filePath + QStringLiteral(": larger than 1 MiB"));
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            listing.problems.append(filePath + QStringLiteral(": ") + file.errorString());
            continue;
        }
        try {
            // The read is capped too, in case the file has grown since its size was listed.
            listing.shortcuts.append(parse(file.read(fileSizeLimit), filePath));
        } catch (const DecodingError &error) {
            listing.problems.append(filePath + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    return listing;
}

std::optional<ShortcutDefinition> find(const QList<ShortcutDefinition> &shortcuts, const QString &identifier)
{
    const std::optional<QUuid> wanted = UuidText::parse(identifier);
    if (!wanted)
        return std::nullopt;
    // Formatting the parsed UUID brings any letter case to the form parse() stored.
    const QString canonical = UuidText::format(*wanted);
    for (const ShortcutDefinition &shortcut : shortcuts) {
        if (shortcut.identifier == canonical)
            return shortcut;
    }
    return std::nullopt;
}

} // namespace keyloom::ShortcutFolder
