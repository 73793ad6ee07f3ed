#include "protocol/WebSocketAuth.h"

#include "protocol/KeyloomService.h"

namespace keyloom {

namespace {

// Header names are ASCII tokens: a non-ASCII letter that folds to an ASCII one (the Kelvin sign) is no match.
bool equalsIgnoringAsciiCase(const QString &name, QLatin1StringView expected)
{
    if (name.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name.at(i).unicode();
        char16_t e = char16_t(uchar(expected.at(i).toLatin1()));
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (e >= u'A' && e <= u'Z')
            e += u'a' - u'A';
        if (c != e)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> WebSocketAuth::token(const QList<Header> &headers)
{
    for (const auto &[name, value] : headers) {
        if (equalsIgnoringAsciiCase(name, KeyloomService::tokenHeaderName))
            return value;
    }
    return std::nullopt;
}

} // namespace keyloom
