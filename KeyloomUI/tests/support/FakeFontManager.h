#pragma once

#include "KeyloomUI/FontManaging.h"

#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <utility>
#include <vector>

namespace keyloom::uitest {

// A font manager in memory. A file registered for the process makes the face it declares available:
// by default the face named like the file, or whatever `declares` says for that path. `answers` holds
// the outcome of the process scope by path (registered when absent).
class FakeFontManager final : public FontManaging {
public:
    QSet<QString> available;
    QMap<QString, QString> declares;
    QMap<QString, FontRegistration> answers;
    std::vector<std::pair<QString, FontScope>> calls;

    FontRegistration registerFont(const QString &path, FontScope scope) override
    {
        calls.emplace_back(path, scope);
        if (scope == FontScope::persistentUser)
            return FontRegistration::registered;
        const FontRegistration answer = answers.value(path, FontRegistration::registered);
        if (answer == FontRegistration::registered)
            available.insert(declares.value(path, QFileInfo(path).completeBaseName()));
        return answer;
    }

    std::optional<FontFaceDescription> faceNamed(const QString &postScriptName) const override
    {
        if (!available.contains(postScriptName))
            return std::nullopt;
        // The family and style as fontconfig would give them: "BarlowCondensed-SemiBold" is the
        // family "BarlowCondensed" in the style "SemiBold".
        const QStringList parts = postScriptName.split(QLatin1Char('-'));
        const QMap<QString, int> weights{{QStringLiteral("Medium"), 500},
                                         {QStringLiteral("SemiBold"), 600},
                                         {QStringLiteral("Bold"), 700}};
        return FontFaceDescription{parts.first(), parts.value(1), weights.value(parts.value(1), 400), false};
    }

    QStringList pathsIn(FontScope scope) const
    {
        QStringList paths;
        for (const auto &[path, callScope] : calls) {
            if (callScope == scope)
                paths.append(path);
        }
        paths.sort();
        return paths;
    }
};

} // namespace keyloom::uitest
