/*
 * Turns each event into one compact JSON line and gives the same bytes to a file and to an HTTP
 * collector. log() copies the settings, builds the record, queues the write for a single writer
 * thread and calls postLine(), which passes the request to the application thread. appendLine()
 * writes on the caller's thread instead, under the same append lock as the writer. The settings
 * are shared by all threads behind their own mutex.
 */
#include "KeyloomAgent/trace/DebugTrace.h"

#include "KeyloomAgentCore/AtomicFile.h"
#include "KeyloomAgentCore/FileSystemError.h"

#include "protocol/StrictUtf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#ifndef KEYLOOM_TRACE_SESSION_ID
#define KEYLOOM_TRACE_SESSION_ID ""
#endif
#ifndef KEYLOOM_TRACE_FILE
#define KEYLOOM_TRACE_FILE ""
#endif
#ifndef KEYLOOM_TRACE_COLLECTOR
#define KEYLOOM_TRACE_COLLECTOR ""
#endif

namespace keyloom {

bool DebugTraceSettings::isComplete() const
{
    return !sessionId.isEmpty() && !filePath.isEmpty() && collectorURL.isValid() && !collectorURL.isEmpty();
}

namespace {

constexpr int postTimeoutMs = 60 * 1000;

std::mutex &settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference leads to shared data, so callers hold settingsMutex() for as long as they use it.
DebugTraceSettings &currentSettings()
{
    static DebugTraceSettings settings = DebugTrace::buildSettings();
    return settings;
}

// One lock around every open-seek-write-close, so lines from different threads never interleave.
std::mutex &appendMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Runs the file writes in call order on one thread of its own; drained when the process exits.
class TraceWriter {
public:
    ~TraceWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock, so the thread cannot miss the wake-up between testing its
            // condition and going to sleep.
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void enqueue(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            // Counted here and taken off only after the job has run, so waitUntilIdle() also waits
            // for a job that has left the queue but is still writing.
            ++m_pending;
            // The thread starts with the first job, so an unused trace costs none. The lock keeps
            // two callers from each starting one.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_one();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Stopping alone does not end the loop: it returns only once the queue is empty,
                // so jobs queued before the stop still run.
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so callers can go on queueing while the disk is busy.
            job();
            {
                std::lock_guard lock(m_mutex);
                --m_pending;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_pending = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

TraceWriter &writer()
{
    // Made first, so that it outlives the writer that drains into it at exit.
    appendMutex();
    static TraceWriter instance;
    // Registered once, on first use. If no application exists by then, the writer's destructor
    // does the draining.
    static const bool drainsWithTheApplication = [] {
        // Lines still queued are written before Qt is torn down.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { writer().waitUntilIdle(); });
        return true;
    }();
    Q_UNUSED(drainsWithTheApplication);
    return instance;
}

// No call site passes a PIN, pairing code or token; this keeps a future one from doing so by mistake.
bool looksSecret(const QString &key)
{
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("secret"))
        || lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("pairingcode"))
        || lower.endsWith(QLatin1String("pin"));
}

void appendLineTo(const QString &path, const QByteArray &line)
{
    if (path.isEmpty())
        return;
    QString text = strictUtf8(line).value_or(QString());
    text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();

    // The lock also covers the existence test. Otherwise two threads could both find no file, and
    // the second to create it would replace the first one's line.
    std::lock_guard lock(appendMutex());
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(bytes);
        file.close();
        return;
    }
    // Written aside and moved into place, so a reader never sees half a first line.
    try {
        AtomicFile::write(path, bytes);
    } catch (const FileSystemError &) {
        // The line is lost; the next one tries again.
    }
}

void startPost(const QUrl &endpoint, const QString &sessionId, const QByteArray &line)
{
    // Only ever touched on the application thread.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // A configured proxy would carry the post off this machine even though its address is
        // loopback.
        manager->setProxy(QNetworkProxy::NoProxy);
        // A redirect could lead off this machine.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // No one keeps the reply, so it must delete itself when it finishes.
        manager->setAutoDeleteReplies(true);
    }
    QNetworkRequest request(endpoint);
    request.setTransferTimeout(postTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("X-Debug-Session-Id"), sessionId.toUtf8());
    manager->post(request, line);
}

} // namespace

namespace DebugTrace {

DebugTraceSettings buildSettings()
{
    DebugTraceSettings settings;
    settings.sessionId = QString::fromUtf8(KEYLOOM_TRACE_SESSION_ID);
    settings.filePath = QString::fromUtf8(KEYLOOM_TRACE_FILE);
    const QString collector = QString::fromUtf8(KEYLOOM_TRACE_COLLECTOR);
    // In strict mode a malformed URL becomes an invalid one, and isComplete() then turns off the
    // whole trace, the file included.
    if (!collector.isEmpty())
        settings.collectorURL = QUrl(collector, QUrl::StrictMode);
    return settings;
}

DebugTraceSettings settings()
{
    std::lock_guard lock(settingsMutex());
    return currentSettings();
}

void setSettings(const DebugTraceSettings &settings)
{
    std::lock_guard lock(settingsMutex());
    currentSettings() = settings;
}

void log(const QString &runId, const QString &hypothesisId, const QString &location, const QString &message,
         const QMap<QString, QString> &data)
{
    const DebugTraceSettings current = settings();
    if (!current.isComplete())
        return;

    QJsonObject details;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (!looksSecret(it.key()))
            details.insert(it.key(), it.value());
    }
    const QJsonObject record{
        {QStringLiteral("sessionId"), current.sessionId},
        {QStringLiteral("runId"), runId},
        {QStringLiteral("hypothesisId"), hypothesisId},
        {QStringLiteral("location"), location},
        {QStringLiteral("message"), message},
        {QStringLiteral("data"), details},
        {QStringLiteral("timestamp"), QJsonValue(qint64(QDateTime::currentMSecsSinceEpoch()))},
    };
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (line.isEmpty())
        return;

    // Path and line are captured as copies, so a line already queued still goes to the old file
    // after setSettings().
    writer().enqueue([path = current.filePath, line] { appendLineTo(path, line); });
    postLine(line);
}

// Does not pass through the writer's queue, so this line may land ahead of lines that log() queued
// earlier.
void appendLine(const QByteArray &line)
{
    const DebugTraceSettings current = settings();
    if (!current.isComplete())
        return;
    appendLineTo(current.filePath, line);
}

void postLine(const QByteArray &line)
{
    const DebugTraceSettings current = settings();
    if (!current.isComplete())
        return;
    const std::optional<QUrl> endpoint = loopbackEndpoint(current.collectorURL);
    // On the application thread itself the post starts at once, inside this call.
    QCoreApplication *app = QCoreApplication::instance();
    if (!endpoint || !app)
        return;
    // The manager lives on the application thread; a call from any other thread is queued there.
    QMetaObject::invokeMethod(
        app, [endpoint = *endpoint, sessionId = current.sessionId, line] { startPost(endpoint, sessionId, line); },
        Qt::AutoConnection);
}

std::optional<QUrl> loopbackEndpoint(const QUrl &collectorURL)
{
    if (!collectorURL.isValid() || collectorURL.scheme() != QLatin1String("http"))
        return std::nullopt;
    const QString host = collectorURL.host();
    // The name is replaced, not looked up, so name resolution cannot send the post elsewhere.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        QUrl endpoint = collectorURL;
        endpoint.setHost(QStringLiteral("127.0.0.1"));
        return endpoint;
    }
    QHostAddress address;
    // setAddress() accepts only literal addresses, so other host names are refused without a
    // lookup.
    if (!address.setAddress(host) || !address.isLoopback())
        return std::nullopt;
    return collectorURL;
}

// Posts are not covered, since they depend on the application's event loop.
void waitForPendingWrites()
{
    writer().waitUntilIdle();
}

} // namespace DebugTrace
} // namespace keyloom
