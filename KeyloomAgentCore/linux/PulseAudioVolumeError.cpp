/*
 * Turns a failure kind and status into the text that what() and description() return. The
 * constructor builds it once, so what() only hands out a pointer that lives as long as the
 * exception.
 */
#include "KeyloomAgentCore/linux/PulseAudioVolumeError.h"

namespace keyloom {

namespace {

std::string textFor(PulseAudioVolumeError::Kind kind, std::int32_t status)
{
    const std::string code = std::to_string(status);
    switch (kind) {
    case PulseAudioVolumeError::Kind::readVolumeFailed:
        return "Could not read volume (error " + code + ").";
    case PulseAudioVolumeError::Kind::writeVolumeFailed:
        return "Could not change volume (error " + code + ").";
    case PulseAudioVolumeError::Kind::readMuteFailed:
        return "Could not read mute state (error " + code + ").";
    case PulseAudioVolumeError::Kind::writeMuteFailed:
        return "Could not toggle mute (error " + code + ").";
    case PulseAudioVolumeError::Kind::noOutputDevice:
        // Leaves the switch without using the code: the last return names only the missing device.
        break;
    }
    return "No audio output device found.";
}

} // namespace

PulseAudioVolumeError::PulseAudioVolumeError(Kind kind, std::int32_t status)
    : m_kind(kind), m_status(status), m_text(textFor(kind, status))
{
}

} // namespace keyloom
