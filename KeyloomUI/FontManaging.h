#pragma once

#include <QString>

#include <optional>

namespace keyloom {

// Where a registered font is seen: by this process until it ends, or by every program of the user from
// now on.
enum class FontScope { process = 1, persistentUser = 2 };

enum class FontRegistration {
    registered,
    alreadyRegistered, // a face of the file is known already; nothing was added
    failed,
};

// What the toolkit needs to ask for a face it knows by PostScript name.
struct FontFaceDescription {
    QString family;
    QString styleName;
    int weight = 400; // on the 100 to 900 scale
    bool italic = false;
    bool operator==(const FontFaceDescription &) const = default;
};

// The desktop's font manager: registers font files and finds faces by PostScript name.
class FontManaging {
public:
    virtual ~FontManaging() = default;
    virtual FontRegistration registerFont(const QString &path, FontScope scope) = 0;
    // The face whose PostScript name is exactly `postScriptName`, when one can be looked up.
    virtual std::optional<FontFaceDescription> faceNamed(const QString &postScriptName) const = 0;
};

} // namespace keyloom
