#pragma once

#include "KeyloomAgentCore/CatalogShortcut.h"
#include "KeyloomAgentCore/ProcessRunning.h"
#include "KeyloomAgentCore/ShortcutsCatalogError.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace keyloom {

// The user's Shortcuts as "<tool> list --show-identifiers" prints them, and the test that tells a
// Shortcut identifier from a bundle identifier. Keeps no state: every list() runs the tool anew.
class ShortcutsCatalog {
public:
    static constexpr double listTimeout = 15.0;
    static const QString voiceShortcutName;   // "Keyloom — Voice in Cursor"
    static const QString voiceShortcutLabel;  // "Voice prompt in Cursor"
    static const QString voiceShortcutSymbol; // "mic.fill"

    // The installed keyloom-shortcuts tool (ShortcutTool::installedPath); looks at the file system.
    static QString defaultExecutable();

    // `executable` none: the installed tool, found off the calling thread; `runner` null: a new
    // PosixProcessRunner.
    explicit ShortcutsCatalog(std::optional<QString> executable = std::nullopt,
                              std::shared_ptr<ProcessRunning> runner = nullptr);

    const std::optional<QString> &executable() const { return m_executable; }
    const std::shared_ptr<ProcessRunning> &runner() const { return m_runner; }

    // In the tool's order, duplicates kept. Throws ShortcutsCatalogError (executableMissing,
    // listFailed, also for a time-out) or the runner's launch error unchanged.
    QCoro::Task<QList<CatalogShortcut>> list() const;

    // One entry per readable line of the tool's answer; other lines are skipped.
    static QList<CatalogShortcut> parseList(const QString &output);
    // "name (identifier)": the last "(" counts, the identifier must pass isShortcutIdentifier.
    static std::optional<CatalogShortcut> parseLine(const QString &line);

    // 36 characters in five hyphen-separated groups of 8, 4, 4, 4 and 12 hexadecimal digits
    // (ASCII or full-width, either case).
    static bool isShortcutIdentifier(const QString &text);

    // The one named exactly voiceShortcutName, else the first whose name contains "Voice" and
    // "Cursor" in any letter case.
    static std::optional<CatalogShortcut> findVoiceShortcut(const QList<CatalogShortcut> &shortcuts);

private:
    std::optional<QString> m_executable;
    std::shared_ptr<ProcessRunning> m_runner;
};

} // namespace keyloom
