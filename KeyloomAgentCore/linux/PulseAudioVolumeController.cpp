/*
 * Steps the volume or toggles the mute of the default PulseAudio sink, over a new connection for
 * each request. A request opens a PulseSession, reads the default sink, then writes to it by
 * index; the read comes first because the writes are computed from it. The library's asynchronous
 * calls are made blocking: await drives a private main loop on the calling thread while callbacks
 * fill local variables. Failures leave as PulseAudioVolumeError.
 */
#include "KeyloomAgentCore/linux/PulseAudioVolumeController.h"

#include <QByteArray>

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace keyloom {

namespace {

using Clock = std::chrono::steady_clock;

struct SinkState {
    uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
};

// One connection to the server on a private main loop, driven only while a call is waited for.
class PulseSession {
public:
    PulseSession(const std::optional<QString> &server, std::chrono::milliseconds callTimeout)
        : m_timeout(callTimeout), m_loop(pa_mainloop_new())
    {
        // A constructor that throws runs no destructor: without this, each key press with no audio
        // server would leave the loop's wakeup pipe and the context behind.
        try {
            connect(server);
        } catch (...) {
            release();
            throw;
        }
    }

    ~PulseSession() { release(); }

    // A copy would disconnect and free the same context and loop a second time.
    PulseSession(const PulseSession &) = delete;
    PulseSession &operator=(const PulseSession &) = delete;

    // The default sink's index, volume and mute. No default sink, or one that is gone, is no
    // output device; any other failure gives the server's error code in `error`.
    std::optional<SinkState> defaultSink(int &error)
    {
        struct ServerReply {
            bool answered = false;
            std::string defaultSink;
        } server;
        // The callback runs inside await, on this thread, so it can fill the local reply through a
        // plain pointer without locking. The name is copied because info is only valid during the
        // callback.
        const int serverError = await(pa_context_get_server_info(
            m_context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *reply = static_cast<ServerReply *>(data);
                reply->answered = info != nullptr;
                if (info && info->default_sink_name)
                    reply->defaultSink = info->default_sink_name;
            },
            &server));
        // Failure of this first request, a timeout included, counts as no output device; only the
        // sink request below hands back an error code.
        if (serverError != 0 || !server.answered || server.defaultSink.empty())
            throw PulseAudioVolumeError::noOutputDevice();

        struct SinkReply {
            bool found = false;
            bool failed = false;
            SinkState state;
        } sink;
        error = await(pa_context_get_sink_info_by_name(
            m_context, server.defaultSink.c_str(),
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *reply = static_cast<SinkReply *>(data);
                // The callback comes once with the sink and eol 0, then again with a positive eol
                // and no info; a negative eol means the request failed.
                if (eol < 0) {
                    reply->failed = true;
                } else if (info && !reply->found) {
                    reply->found = true;
                    reply->state = {info->index, info->volume, info->mute != 0};
                }
            },
            &sink));
        if (error == 0 && sink.failed)
            error = failureCode();
        if (error == PA_ERR_NOENTITY || (error == 0 && !sink.found))
            throw PulseAudioVolumeError::noOutputDevice();
        if (error != 0)
            return std::nullopt;
        return sink.state;
    }

    // 0 on success, otherwise the server's error code.
    int setVolume(uint32_t sink, const pa_cvolume &volume)
    {
        bool succeeded = false;
        const int error = await(pa_context_set_sink_volume_by_index(m_context, sink, &volume, &onSuccess, &succeeded));
        // A 0 from await only means the server answered; the flag set by onSuccess tells whether
        // it accepted the change.
        return error != 0 ? error : succeeded ? 0 : failureCode();
    }

    int setMute(uint32_t sink, bool muted)
    {
        bool succeeded = false;
        const int error = await(pa_context_set_sink_mute_by_index(m_context, sink, muted ? 1 : 0, &onSuccess, &succeeded));
        return error != 0 ? error : succeeded ? 0 : failureCode();
    }

private:
    static void onSuccess(pa_context *, int success, void *data) { *static_cast<bool *>(data) = success != 0; }

    int failureCode() const
    {
        // Callers take 0 as success, so a failure for which the context holds no error still has
        // to give a nonzero code.
        const int error = pa_context_errno(m_context);
        return error != 0 ? error : PA_ERR_UNKNOWN;
    }

    // Drives the loop until the call has been answered (its callback tells how) or its deadline
    // passes. 0 when answered; PA_ERR_TIMEOUT at the deadline; the context's error code when the
    // call could not be sent or the connection broke.
    int await(pa_operation *operation)
    {
        if (!operation)
            return failureCode();
        iterateUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        // Read before the cancel, which changes the state: RUNNING here means the wait ended
        // without an answer.
        const pa_operation_state_t state = pa_operation_get_state(operation);
        // Once cancelled, the operation no longer calls back, so nothing writes through the
        // pointer to the caller's local after it has gone out of scope.
        if (state == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        if (state == PA_OPERATION_DONE)
            return 0;
        if (state == PA_OPERATION_RUNNING && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            return PA_ERR_TIMEOUT;
        return failureCode();
    }

    void connect(const std::optional<QString> &server)
    {
        if (!m_loop)
            throw PulseAudioVolumeError::noOutputDevice();
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Keyloom Agent");
        if (!m_context)
            throw PulseAudioVolumeError::noOutputDevice();
        const QByteArray address = server ? server->toUtf8() : QByteArray();
        // A null address selects the library's default server. With autospawn off, an absent
        // server is a failure instead of a reason to start one.
        if (pa_context_connect(m_context, server ? address.constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            throw PulseAudioVolumeError::noOutputDevice();
        const bool ready = iterateUntil([this] {
            // A failed or terminated context also ends the wait, and iterateUntil then returns
            // true, which is why the state is checked again below.
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready || pa_context_get_state(m_context) != PA_CONTEXT_READY)
            throw PulseAudioVolumeError::noOutputDevice();
    }

    void release()
    {
        // The context goes before the loop, since it was created on the loop's API. Either may be
        // null when connect stopped early.
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        if (m_loop) {
            pa_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }
    template <typename Done>
    bool iterateUntil(Done done)
    {
        // The deadline covers one whole wait, not one iteration, and each wait gets its own. With
        // a timeout of 1 s, a volume step could take nearly 5 s: connecting, two reads and two
        // writes.
        const Clock::time_point deadline = Clock::now() + m_timeout;
        while (!done()) {
            // Checked after done(), so an answer that came in just before the connection broke
            // still counts.
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                return false;
            // The loop takes microseconds and treats a negative timeout as no limit, so an expired
            // deadline must return here. A remainder below one microsecond truncates to 0 and
            // counts as expired.
            const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (remaining.count() <= 0)
                return false;
            if (pa_mainloop_prepare(m_loop, static_cast<int>(remaining.count())) < 0 || pa_mainloop_poll(m_loop) < 0
                || pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

    std::chrono::milliseconds m_timeout;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};

// Works on fractions of PA_VOLUME_NORM (65536) and keeps the result within 0 to 100 %. With a step
// of 0.25, 32768 (0.5) goes up to 49152 and 6554 (about 0.1) goes down to 0. A step down from
// 98304 (1.5) gives 1.25, which is cut to 1.0, so it lands on 65536.
pa_volume_t steppedVolume(pa_volume_t current, float step, bool up)
{
    // Above 100 % (the server allows it) a step up would land lower: leave the volume alone.
    if (up && current >= PA_VOLUME_NORM)
        return current;
    const double now = static_cast<double>(current) / PA_VOLUME_NORM;
    double next = up ? now + step : now - step;
    next = std::min(next, 1.0);
    if (next < 0)
        next = 0;
    return static_cast<pa_volume_t>(std::lround(next * PA_VOLUME_NORM));
}

} // namespace

PulseAudioVolumeController::PulseAudioVolumeController(float step, std::optional<QString> server,
                                                       std::chrono::milliseconds callTimeout)
    : m_step(step), m_server(std::move(server)), m_callTimeout(callTimeout)
{
}

void PulseAudioVolumeController::volumeUp()
{
    stepVolume(true);
}

void PulseAudioVolumeController::volumeDown()
{
    stepVolume(false);
}

void PulseAudioVolumeController::stepVolume(bool up)
{
    PulseSession session(m_server, m_callTimeout);
    int error = 0;
    const std::optional<SinkState> sink = session.defaultSink(error);
    if (!sink)
        throw PulseAudioVolumeError::readVolumeFailed(error);
    // The maximum and the scaling below need a valid channel count and valid channel values.
    if (!pa_cvolume_valid(&sink->volume))
        throw PulseAudioVolumeError::readVolumeFailed(PA_ERR_INVALID);

    // The loudest channel is stepped and the others are scaled with it, which keeps the balance.
    // Channels at 32768 and 16384 with a step up of 0.25 become 49152 and 24576.
    const pa_volume_t target = steppedVolume(pa_cvolume_max(&sink->volume), m_step, up);
    pa_cvolume volume = sink->volume;
    pa_cvolume_scale(&volume, target);
    if (const int status = session.setVolume(sink->index, volume))
        throw PulseAudioVolumeError::writeVolumeFailed(status);
    // A step that leaves the sink audible also unmutes it, whether up or down, even when the
    // volume was already at its ceiling. A step that ends at zero leaves the mute flag as it was.
    if (target > PA_VOLUME_MUTED) {
        if (const int status = session.setMute(sink->index, false))
            throw PulseAudioVolumeError::writeMuteFailed(status);
    }
}

void PulseAudioVolumeController::toggleMute()
{
    PulseSession session(m_server, m_callTimeout);
    int error = 0;
    const std::optional<SinkState> sink = session.defaultSink(error);
    if (!sink)
        throw PulseAudioVolumeError::readMuteFailed(error);
    // The server call sets a given state, so the toggle is the inverse of the flag just read; the
    // volume is not touched.
    if (const int status = session.setMute(sink->index, !sink->muted))
        throw PulseAudioVolumeError::writeMuteFailed(status);
}

} // namespace keyloom
