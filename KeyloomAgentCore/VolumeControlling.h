#pragma once

namespace keyloom {

// The output volume behind the built-in volume actions. Each operation is synchronous and either
// completes or throws an error that describes itself: a std::exception whose what() is the text
// (UTF-8) that the failed action reports.
class VolumeControlling {
public:
    virtual ~VolumeControlling() = default;

    virtual void volumeUp() = 0;
    virtual void volumeDown() = 0;
    virtual void toggleMute() = 0;
};

} // namespace keyloom
