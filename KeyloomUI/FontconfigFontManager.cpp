/*
 * Implements font registration and lookup with FreeType, fontconfig and Qt. registerFont() reads a
 * file once, takes the PostScript names from its bytes, and passes those same bytes on, either to
 * Qt's application fonts or to a copy in the user's font folder. faceNamed() asks fontconfig for a
 * face, and the process path uses it first to avoid adding a known one. Problems with reading,
 * parsing or writing a file come back as the result "failed".
 */
#include "KeyloomUI/FontconfigFontManager.h"

#include "KeyloomAgentCore/AtomicFile.h"
#include "KeyloomAgentCore/FileSystemError.h"
#include "KeyloomUI/DeckTypography.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStandardPaths>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
// After fontconfig.h and FreeType, which it builds on.
#include <fontconfig/fcfreetype.h>

#include <memory>

namespace keyloom {

namespace {
// These deleters let unique_ptr release fontconfig's objects on every return path.
struct PatternDeleter {
    void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet *set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};

// Takes the first value of the property, or an empty string when there is none. The characters
// belong to the pattern; fromUtf8() copies them, so the result may outlive it.
QString patternString(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

// Converts fontconfig's own weight scale to the 100 to 900 one: FC_WEIGHT_REGULAR (80) becomes 400
// and FC_WEIGHT_BOLD (200) becomes 700. A pattern without a single numeric weight counts as
// regular.
int openTypeWeight(FcPattern *pattern)
{
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) != FcResultMatch) {
        int whole = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &whole) == FcResultMatch)
            weight = whole;
    }
    return int(FcWeightToOpenTypeDouble(weight));
}

bool readFile(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    // readAll() returns what it got even after an error, so only error() tells a broken read from
    // a short file.
    return file.error() == QFileDevice::NoError;
}
} // namespace

FontconfigFontManager::FontconfigFontManager(QString userFontFolder, QStringList installableFaces)
    : m_userFontFolder(std::move(userFontFolder)), m_installableFaces(std::move(installableFaces))
{
    if (m_installableFaces.isEmpty()) {
        for (const DeckTypography::FontFace &face : DeckTypography::fontFaces)
            m_installableFaces.append(QString::fromLatin1(face.name));
    }
}

QStringList FontconfigFontManager::postScriptNames(const QByteArray &fontData)
{
    QStringList names;
    FT_Library library = nullptr;
    if (fontData.isEmpty() || FT_Init_FreeType(&library) != 0)
        return names;
    // FreeType does not copy this memory, so fontData must stay unchanged until each face is
    // closed.
    const auto *bytes = reinterpret_cast<const FT_Byte *>(fontData.constData());
    // The real count is known only after a face is open. Starting at 1 gets face 0 opened, and a
    // collection of three then raises the limit to 3.
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, bytes, FT_Long(fontData.size()), index, &face) != 0)
            break;
        faces = face->num_faces;
        std::unique_ptr<FcPattern, PatternDeleter> pattern(
            FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8 *>(""), unsigned(index), nullptr));
        if (pattern)
            names.append(patternString(pattern.get(), FC_POSTSCRIPT_NAME));
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    // A face without a PostScript name added an empty string above. One such face rejects the
    // whole file, because registerFont() takes an empty list as failure.
    if (names.contains(QString()))
        return {};
    return names;
}

std::optional<FontFaceDescription> FontconfigFontManager::faceNamed(const QString &postScriptName) const
{
    if (postScriptName.isEmpty())
        return std::nullopt;
    const QByteArray name = postScriptName.toUtf8();
    std::unique_ptr<FcPattern, PatternDeleter> query(FcPatternCreate());
    FcPatternAddString(query.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name.constData()));
    // The patterns returned carry only the properties named here, so one that is to be read below
    // must be added to this list as well.
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr));
    // Lists the installed fonts and the application fonts Qt added, which live in the same configuration.
    std::unique_ptr<FcFontSet, FontSetDeleter> found(FcFontList(nullptr, query.get(), objects.get()));
    if (!found)
        return std::nullopt;
    for (int i = 0; i < found->nfont; ++i) {
        FcPattern *pattern = found->fonts[i];
        // fontconfig lists names without regard to letter case; a PostScript name is exact.
        if (patternString(pattern, FC_POSTSCRIPT_NAME) != postScriptName)
            continue;
        int slant = FC_SLANT_ROMAN;
        // The result can be ignored: without a slant in the pattern, the variable keeps its roman
        // default.
        FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
        // Oblique faces count as italic too, since anything but roman does. The strings are
        // copies, so they remain valid when the font set is destroyed on return.
        return FontFaceDescription{patternString(pattern, FC_FAMILY), patternString(pattern, FC_STYLE),
                                   openTypeWeight(pattern), slant != FC_SLANT_ROMAN};
    }
    return std::nullopt;
}

FontRegistration FontconfigFontManager::registerFont(const QString &path, FontScope scope)
{
    QByteArray data;
    if (!readFile(path, data))
        return FontRegistration::failed;
    // The names are read before the scope is considered, so neither path takes a file in which no
    // named face was found.
    const QStringList names = postScriptNames(data);
    if (names.isEmpty())
        return FontRegistration::failed;
    if (scope == FontScope::process)
        return registerForProcess(data, names);
    return installForUser(data, names);
}

FontRegistration FontconfigFontManager::registerForProcess(const QByteArray &data, const QStringList &names)
{
    for (const QString &name : names) {
        if (faceNamed(name))
            return FontRegistration::alreadyRegistered;
    }
    // Qt's font database exists only with a QGuiApplication.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return FontRegistration::failed;
    // The very bytes whose names were checked are added.
    return QFontDatabase::addApplicationFontFromData(data) < 0 ? FontRegistration::failed
                                                               : FontRegistration::registered;
}

FontRegistration FontconfigFontManager::installForUser(const QByteArray &data, const QStringList &names)
{
    // The name becomes part of the target path below, so it must be one from the list, whatever
    // the file itself claims. A collection is turned down even if all its faces are listed.
    if (names.size() != 1 || !m_installableFaces.contains(names.first()))
        return FontRegistration::failed;
    QString folder = m_userFontFolder;
    if (folder.isEmpty()) {
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (dataHome.isEmpty())
            return FontRegistration::failed;
        folder = dataHome + QStringLiteral("/fonts");
    }
    // Named after the face and not the source file, so installing another file of the same face
    // replaces this one instead of adding a second.
    const QString target = folder + QLatin1Char('/') + names.first() + QStringLiteral(".ttf");
    QByteArray existing;
    // Identical bytes need no write. A target that differs or cannot be read in full is written
    // anew.
    if (QFileInfo::exists(target) && readFile(target, existing) && existing == data)
        return FontRegistration::alreadyRegistered;
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return FontRegistration::failed;
    try {
        AtomicFile::write(target, data);
    } catch (const FileSystemError &) {
        // Turned into a result because registerFonts() calls the manager without a handler of its
        // own.
        return FontRegistration::failed;
    }
    return FontRegistration::registered;
}

} // namespace keyloom
