#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace keyloom {

namespace WebSocketAuth {

using Header = std::pair<QString, QString>; // name, value

// The value of the first X-Keyloom-Token header in request order (name compared ignoring ASCII case),
// unchanged and also when empty; none without such a header.
std::optional<QString> token(const QList<Header> &headers);

} // namespace WebSocketAuth
} // namespace keyloom
