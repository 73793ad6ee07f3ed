#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace keyloom {

// The developer trace's three settings; the trace runs only when all three are set.
struct DebugTraceSettings {
    QString sessionId;
    QString filePath;
    QUrl collectorURL;

    bool isComplete() const;
    bool operator==(const DebugTraceSettings &) const = default;
};

// One JSON line per event, appended to a file and posted to a collector on this machine.
// Nothing here ever reports a failure to the caller. Safe to call from any thread.
namespace DebugTrace {

// The settings fixed at build time (KEYLOOM_TRACE_SESSION_ID, KEYLOOM_TRACE_FILE, KEYLOOM_TRACE_COLLECTOR).
DebugTraceSettings buildSettings();
// The settings in force: the build-time ones unless replaced.
DebugTraceSettings settings();
// Replaces the settings in force (tests; a trace session started by hand).
void setSettings(const DebugTraceSettings &settings);

// Builds the record and hands it to both sinks. The file write runs on the trace's own writer thread,
// in call order, so the caller never waits on the disk; the post goes through the application thread.
void log(const QString &runId, const QString &hypothesisId, const QString &location, const QString &message,
         const QMap<QString, QString> &data = {});

// Appends the bytes and "\n" to the trace file, synchronously, serialised with every other append.
// A missing file is created atomically; a missing folder is not: the line is then lost.
void appendLine(const QByteArray &line);

// Starts one POST of the bytes to the collector and returns at once. Without a running
// QCoreApplication, or with a collector that is not on a loopback address, nothing is sent.
void postLine(const QByteArray &line);

// The collector URL as it is posted to: plain http on a loopback address ("localhost" becomes 127.0.0.1);
// none for any other URL.
std::optional<QUrl> loopbackEndpoint(const QUrl &collectorURL);

// Blocks until every line handed to the writer by log() is written (tests, shutdown).
void waitForPendingWrites();

} // namespace DebugTrace
} // namespace keyloom
