#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace keyloom {

// Where the keyloom-shortcuts tool is: the one setting that stands for the system's Shortcuts tool.
namespace ShortcutTool {

// keyloom-shortcuts beside the running executable (where the agent is installed), else the first
// one on PATH, else the path beside the executable. Looks at the file system, once per process.
QString installedPath();

// `executable`, or installedPath() when none is given, when it names an executable regular file;
// none otherwise. The file tests run on a worker thread.
QCoro::Task<std::optional<QString>> locate(std::optional<QString> executable);

} // namespace ShortcutTool
} // namespace keyloom
