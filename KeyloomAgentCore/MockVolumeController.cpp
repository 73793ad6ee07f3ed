#include "KeyloomAgentCore/MockVolumeController.h"

namespace keyloom {

const char *MockVolumeError::what() const noexcept
{
    // The error carries no text of its own; this is the generic wording for such an error.
    return "The operation couldn\u2019t be completed. (KeyloomAgentCore.MockVolumeError error 0.)";
}

void MockVolumeController::volumeUp()
{
    if (shouldThrow)
        throw MockVolumeError(MockVolumeError::simulated);
    ++volumeUpCount;
}

void MockVolumeController::volumeDown()
{
    if (shouldThrow)
        throw MockVolumeError(MockVolumeError::simulated);
    ++volumeDownCount;
}

void MockVolumeController::toggleMute()
{
    if (shouldThrow)
        throw MockVolumeError(MockVolumeError::simulated);
    ++toggleMuteCount;
}

} // namespace keyloom
