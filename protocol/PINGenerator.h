#pragma once

#include "protocol/SecureRandom.h"

#include <QString>

#include <optional>

namespace keyloom {

namespace PINGenerator {

// A fresh 6-digit PIN from 4 random bytes; none when the random source fails.
std::optional<QString> generate(const SecureRandom::Source &source = SecureRandom::fill);
// Decimal text with leading zeros to at least 6 digits ("%06d").
QString format(qint64 value);

} // namespace PINGenerator
} // namespace keyloom
