#pragma once

#include "KeyloomAgentCore/VolumeControlling.h"
#include "KeyloomAgentCore/linux/PulseAudioVolumeError.h"

#include <QString>

#include <chrono>
#include <optional>

namespace keyloom {

// Volume and mute of the audio server's default sink (PulseAudio, or PipeWire through
// pipewire-pulse). Volumes 0...1 map linearly onto 0...PA_VOLUME_NORM of the loudest channel;
// the other channels are scaled with it, so the balance stays. Each operation opens its own
// connection with its own main loop, so the controller holds no state and may be used from any
// thread; every server call has its own deadline. Throws PulseAudioVolumeError.
class PulseAudioVolumeController : public VolumeControlling {
public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{2000};

    // `server` is a PulseAudio server address ("unix:/path/native"); none means the user's default.
    explicit PulseAudioVolumeController(float step = 0.0625f, std::optional<QString> server = std::nullopt,
                                        std::chrono::milliseconds callTimeout = defaultCallTimeout);

    float step() const { return m_step; }

    // At or above 100 % the volume stays where it is (the key never lowers it), below it steps up
    // to at most 100 %. A result above 0 unmutes.
    void volumeUp() override;
    // Steps down from the current volume into 0...100 %. A result above 0 unmutes.
    void volumeDown() override;
    void toggleMute() override;

private:
    void stepVolume(bool up);

    float m_step;
    std::optional<QString> m_server;
    std::chrono::milliseconds m_callTimeout;
};

} // namespace keyloom
