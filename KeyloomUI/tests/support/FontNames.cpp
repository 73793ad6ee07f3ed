/*
 * Looks at PostScript names from two sides: one function parses the OpenType "name" table of the
 * font Qt resolved, the other asks fontconfig's current configuration. The two share no state.
 */
#include "FontNames.h"

#include <QRawFont>
#include <QtEndian>

#include <fontconfig/fontconfig.h>

namespace keyloom::uitest {

QString drawnPostScriptName(const QFont &font)
{
    const QByteArray table = QRawFont::fromFont(font).fontTable("name");
    const auto *bytes = reinterpret_cast<const uchar *>(table.constData());
    // A read past the end gives 0, so an empty table has a count of 0 and yields an empty name.
    auto u16 = [&](qsizetype at) { return at + 2 <= table.size() ? qFromBigEndian<quint16>(bytes + at) : 0; };
    const int count = u16(2);
    const int storage = u16(4);
    for (int i = 0; i < count; ++i) {
        // Six header bytes, then records of 12: the second starts at byte 18.
        const qsizetype record = 6 + 12 * i;
        const int platform = u16(record);
        const int nameId = u16(record + 6);
        const int length = u16(record + 8);
        const qsizetype offset = storage + u16(record + 10);
        if (nameId != 6 || offset + length > table.size())
            continue;
        // Platform 1 stores one byte per character; the others are read as big-endian UTF-16.
        if (platform == 1)
            return QString::fromLatin1(table.constData() + offset, length);
        QString name;
        for (int at = 0; at + 1 < length; at += 2)
            name.append(QChar(qFromBigEndian<quint16>(bytes + offset + at)));
        return name;
    }
    return {};
}

int fontconfigFaceCount(const QString &postScriptName)
{
    const QByteArray name = postScriptName.toUtf8();
    FcPattern *query = FcPatternCreate();
    FcPatternAddString(query, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcObjectSet *objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet *found = FcFontList(nullptr, query, objects);
    int count = 0;
    for (int i = 0; found && i < found->nfont; ++i) {
        FcChar8 *value = nullptr;
        // Compared again in full, case included, whatever fontconfig's own matching lets through.
        // The string belongs to the pattern and is not freed.
        if (FcPatternGetString(found->fonts[i], FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch &&
            QString::fromUtf8(reinterpret_cast<const char *>(value)) == postScriptName)
            ++count;
    }
    if (found)
        FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(query);
    return count;
}

} // namespace keyloom::uitest
