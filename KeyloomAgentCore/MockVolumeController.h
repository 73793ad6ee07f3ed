#pragma once

#include "KeyloomAgentCore/VolumeControlling.h"

#include <QHashFunctions>

#include <cstddef>
#include <exception>

namespace keyloom {

// The one error a MockVolumeController throws.
class MockVolumeError : public std::exception {
public:
    enum Code { simulated };

    explicit MockVolumeError(Code code = simulated) : m_code(code) {}
    Code code() const { return m_code; }
    const char *what() const noexcept override;
    bool operator==(const MockVolumeError &other) const { return m_code == other.m_code; }

private:
    Code m_code;
};

inline size_t qHash(const MockVolumeError &error, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(error.code()), seed);
}

// A volume controller for tests: it only counts calls, or throws when told to.
// Not synchronized: touch it from one thread at a time.
class MockVolumeController : public VolumeControlling {
public:
    void volumeUp() override;
    void volumeDown() override;
    void toggleMute() override;

    int volumeUpCount = 0;
    int volumeDownCount = 0;
    int toggleMuteCount = 0;
    bool shouldThrow = false;
};

} // namespace keyloom
