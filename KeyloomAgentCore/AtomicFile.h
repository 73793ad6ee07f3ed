#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace keyloom {

// The one way the agent replaces a file. Blocks on the disk: call it off the main thread.
namespace AtomicFile {

// Writes `bytes` to a temporary file beside `path`, syncs it, renames it over the old file and syncs the
// folder, so that neither a failure nor a power cut leaves a half-written or empty file. Returns only once
// every byte reached the disk; anything else throws FileSystemError, and the old file (if any) stays as it
// was. A link at `path` is followed: its target is replaced. The new file gets `permissions` when given
// (set before its first byte), else the old file's mode, or 0666 less the umask for a new file. The folder
// must exist.
void write(const QString &path, const QByteArray &bytes,
           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace AtomicFile
} // namespace keyloom
