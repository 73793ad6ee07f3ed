#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace keyloom {

// The bytes as text exactly as they are, a leading BOM kept; none when they are not UTF-8. Stateless:
// a sequence cut off at the end is invalid rather than waited on.
std::optional<QString> strictUtf8(QByteArrayView bytes);

} // namespace keyloom
