#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace keyloom {

// A failed volume or mute call on the audio server. The status is the server's error code
// (PA_ERR_*); what() is the text the failed action reports.
class PulseAudioVolumeError : public std::exception {
public:
    enum class Kind { readVolumeFailed, writeVolumeFailed, readMuteFailed, writeMuteFailed, noOutputDevice };

    static PulseAudioVolumeError readVolumeFailed(std::int32_t status) { return {Kind::readVolumeFailed, status}; }
    static PulseAudioVolumeError writeVolumeFailed(std::int32_t status) { return {Kind::writeVolumeFailed, status}; }
    static PulseAudioVolumeError readMuteFailed(std::int32_t status) { return {Kind::readMuteFailed, status}; }
    static PulseAudioVolumeError writeMuteFailed(std::int32_t status) { return {Kind::writeMuteFailed, status}; }
    static PulseAudioVolumeError noOutputDevice() { return {Kind::noOutputDevice, 0}; }

    Kind kind() const { return m_kind; }
    std::int32_t status() const { return m_status; } // 0 for noOutputDevice
    QString description() const { return QString::fromStdString(m_text); }
    const char *what() const noexcept override { return m_text.c_str(); }

    bool operator==(const PulseAudioVolumeError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status;
    }

private:
    PulseAudioVolumeError(Kind kind, std::int32_t status);

    Kind m_kind;
    std::int32_t m_status;
    std::string m_text;
};

} // namespace keyloom
