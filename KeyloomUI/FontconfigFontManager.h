#pragma once

#include "KeyloomUI/FontManaging.h"

#include <QStringList>

namespace keyloom {

// The desktop's font manager: Qt's application fonts for the process, the user's font folder for the
// persistent scope, and fontconfig to read the PostScript names of files and to look faces up (it holds
// Qt's application fonts as well as the installed ones).
//
// For the process, a file none of whose faces fontconfig knows yet is added to Qt's application fonts;
// a file with a face that is already known answers alreadyRegistered and adds nothing, so no face is
// added twice. For the user, a file is copied into the font folder under its PostScript name, but only
// when it holds exactly one face and that face is one of `installableFaces`; fontconfig sees it from the
// next program start on.
class FontconfigFontManager final : public FontManaging {
public:
    // `userFontFolder` empty: $XDG_DATA_HOME/fonts. `installableFaces` empty: the module's ten faces.
    explicit FontconfigFontManager(QString userFontFolder = {}, QStringList installableFaces = {});

    FontRegistration registerFont(const QString &path, FontScope scope) override;
    std::optional<FontFaceDescription> faceNamed(const QString &postScriptName) const override;

    // The PostScript names of the faces in a font file's bytes, in face order; empty for no font.
    static QStringList postScriptNames(const QByteArray &fontData);

private:
    FontRegistration registerForProcess(const QByteArray &data, const QStringList &names);
    FontRegistration installForUser(const QByteArray &data, const QStringList &names);

    QString m_userFontFolder;
    QStringList m_installableFaces;
};

} // namespace keyloom
